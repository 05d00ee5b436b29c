/*
 * Turns the main window into timed frames. A precise timer calls grab at the chosen rate. compose
 * paints the widget and then the room windows lying over it into one ARGB32 image. grab copies the
 * image's bytes into a shared buffer and passes it to the callback. start takes one picture at
 * once, and stop halts the timer and drops the callback, so a late tick does nothing.
 */
#include "record/ui/KVRWindowGrabSource.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <chrono>
#include <cstring>

KVRWindowGrabSource::KVRWindowGrabSource(QWidget* widget, std::shared_ptr<const KVRWindowStack> stack)
    : widget_(widget), stack_(stack ? std::move(stack) : std::make_shared<KVRWindowStack>()) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { grab(); });
}

KVRWindowGrabSource::~KVRWindowGrabSource() { stop(); }

bool KVRWindowGrabSource::start(int fps, FrameCallback onFrame) {
    if (!widget_ || fps <= 0) return false;
    onFrame_ = std::move(onFrame);
    // The interval is whole milliseconds: 30 fps gives 33 ms, about 30.3 pictures a second.
    timer_.start(1000 / fps);
    grab();
    return true;
}

void KVRWindowGrabSource::stop() {
    timer_.stop();
    onFrame_ = nullptr;
}

std::pair<int, int> KVRWindowGrabSource::pictureSize() const {
    if (!widget_) return {0, 0};
    const qreal ratio = widget_->devicePixelRatioF();
    // Logical size times pixel ratio: 800 × 600 at 1.5 gives 1200 × 900.
    return {static_cast<int>(widget_->width() * ratio), static_cast<int>(widget_->height() * ratio)};
}

QImage KVRWindowGrabSource::compose() const {
    // ARGB32 lies in memory as B, G, R, A on the little-endian machines this runs on.
    QImage image = widget_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return image;
    // The room's own windows that lie over it (the separate video window, pop-ups, notices, dialogs) are
    // painted in at their places, bottom first, as the lecturer sees them.
    const QPoint origin = stack_->place(widget_);
    const QRect area(origin, widget_->size());
    // A ratio of 0 falls back to 1. The image's own ratio is then set to 1, so the painter works
    // in image pixels, and the logical offsets are scaled by the ratio.
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    image.setDevicePixelRatio(1.0);
    QPainter painter(&image);
    for (QWidget* w : stack_->above(widget_)) {
        const QPoint at = stack_->place(w);
        // Windows that do not overlap the main window are skipped.
        if (!QRect(at, w->size()).intersects(area)) continue;
        QImage picture = w->grab().toImage();
        picture.setDevicePixelRatio(1.0);
        painter.drawImage((at - origin) * ratio, picture);
    }
    return image;
}

void KVRWindowGrabSource::grab() {
    if (!widget_ || !onFrame_) return;
    // The time is read before composing, so it marks the timer tick, not the end of the painting.
    const auto takenAt = std::chrono::steady_clock::now();
    const QImage image = compose();
    if (image.isNull()) return;
    // sizeInBytes includes any padding at the end of each row, which is why bytesPerLine is passed
    // on with the pixels.
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(image.sizeInBytes()));
    std::memcpy(pixels->data(), image.constBits(), pixels->size());
    onFrame_(KVRScreenFrame{image.width(), image.height(), static_cast<int>(image.bytesPerLine()), std::move(pixels),
                            takenAt});
}
