#pragma once
// Grabs one widget (the main window) on the GUI thread with a precise timer, with the application's other
// windows that lie over it painted in at their places; works the same on X11 and a virtual display,
// since it paints the widgets rather than reading the screen. (Where the window system does not tell a
// window's place, as on Wayland, the others are painted at the main window's corner.)
#include <QImage>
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

    // One picture: the widget with the application's windows over it.
    QImage compose() const;

private:
    void grab();

    QPointer<QWidget> widget_;
    QTimer timer_;
    FrameCallback onFrame_;
};
