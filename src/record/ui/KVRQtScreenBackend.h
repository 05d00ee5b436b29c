#pragma once
// Grabs one widget (the main window) on the GUI thread with a precise timer; works the same on X11,
// Wayland and a virtual display, since it paints the widget rather than reading the screen.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "record/KVRScreenBackend.h"

class KVRQtScreenBackend : public QObject, public KVRScreenBackend {
    Q_OBJECT
public:
    explicit KVRQtScreenBackend(QWidget* widget);
    ~KVRQtScreenBackend() override;

    bool start(int fps, FrameCallback onFrame) override;
    void stop() override;
    std::pair<int, int> pictureSize() const override;

private:
    void grab();

    QPointer<QWidget> widget_;
    QTimer timer_;
    FrameCallback onFrame_;
};
