#pragma once
// Grabs one widget (the main window) on the GUI thread with a precise timer, with the application's other
// windows that lie over it painted in at their places and in their stacking order (KVRWindowStack); works
// the same on X11, Wayland and a virtual display, since it paints the widgets rather than reading the
// screen.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "record/KVRScreenFrameSource.h"
#include "record/ui/KVRWindowStack.h"

class KVRWindowGrabSource : public QObject, public KVRScreenFrameSource {
    Q_OBJECT
public:
    // `stack` is best made before any window shows (the desktop's composition does), so it knows them all;
    // without one the source watches from its own start.
    explicit KVRWindowGrabSource(QWidget* widget, std::shared_ptr<const KVRWindowStack> stack = nullptr);
    ~KVRWindowGrabSource() override;

    bool start(int fps, FrameCallback onFrame) override;
    void stop() override;
    std::pair<int, int> pictureSize() const override;

    // One picture: the widget with the application's windows over it.
    QImage compose() const;

private:
    void grab();

    QPointer<QWidget> widget_;
    std::shared_ptr<const KVRWindowStack> stack_;
    QTimer timer_;
    FrameCallback onFrame_;
};
