#pragma once
// Grabs one widget (the main window) on the GUI thread with a precise timer; works the same on X11,
// Wayland and a virtual display, since it paints the widget rather than reading the screen.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "record/KVRScreenFrameSource.h"

class KVRWindowGrabSource : public QObject, public KVRScreenFrameSource {
    Q_OBJECT
public:
    explicit KVRWindowGrabSource(QWidget* widget);
    ~KVRWindowGrabSource() override;

    bool start(int fps, FrameCallback onFrame) override;
    void stop() override;
    std::pair<int, int> pictureSize() const override;

private:
    void grab();

    QPointer<QWidget> widget_;
    QTimer timer_;
    FrameCallback onFrame_;
};
