#include "record/ui/KVRWindowGrabSource.h"

#include <QImage>
#include <QPixmap>
#include <chrono>
#include <cstring>

KVRWindowGrabSource::KVRWindowGrabSource(QWidget* widget) : widget_(widget) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { grab(); });
}

KVRWindowGrabSource::~KVRWindowGrabSource() { stop(); }

bool KVRWindowGrabSource::start(int fps, FrameCallback onFrame) {
    if (!widget_ || fps <= 0) return false;
    onFrame_ = std::move(onFrame);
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
    return {static_cast<int>(widget_->width() * ratio), static_cast<int>(widget_->height() * ratio)};
}

void KVRWindowGrabSource::grab() {
    if (!widget_ || !onFrame_) return;
    const auto takenAt = std::chrono::steady_clock::now();
    // ARGB32 lies in memory as B, G, R, A on the little-endian machines this runs on.
    const QImage image = widget_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return;
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(image.sizeInBytes()));
    std::memcpy(pixels->data(), image.constBits(), pixels->size());
    onFrame_(KVRScreenFrame{image.width(), image.height(), static_cast<int>(image.bytesPerLine()), std::move(pixels),
                            takenAt});
}
