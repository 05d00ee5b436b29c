/*
 * Paces, encodes and segments the local camera's pictures. putData holds the mutex for the whole
 * path. It lets a picture through only once the rate gate's interval has passed, (re)opens the
 * encoder on a new size, repacks padded rows, encodes, and has the packet maker cut the result
 * into segments, each sent behind a freshly written 60-byte header. The setters, requestKeyFrame
 * and the counters take the same mutex, so they may run on threads other than putData's. The frame
 * index advances for every encoded frame, including one dropped for size, so receivers can see the
 * gap.
 */
#include "video/KVRVideoDataSender.h"

#include <cstring>
#include <thread>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "relay/KVRVideoPayloadSink.h"

namespace {
constexpr int64_t kDefaultFPS = 5;
}

KVRVideoDataSender::KVRVideoDataSender(std::shared_ptr<KVRVideoPayloadSink> sink) : sink_(std::move(sink)) {
    // With _lastSendTime starting at 0, the first picture passes the gate as soon as the clock
    // reads at least one interval.
    clock_ = [] { return static_cast<int64_t>(KVRGlobalData::getTickCount()); };
    rate_ = [] { return kDefaultFPS; };
}

void KVRVideoDataSender::setSink(std::shared_ptr<KVRVideoPayloadSink> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}
void KVRVideoDataSender::setClock(MillisecondClock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}
void KVRVideoDataSender::setRateSource(RateSource rate) {
    std::lock_guard lock(mutex_);
    rate_ = std::move(rate);
}
void KVRVideoDataSender::setGateEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    gate_ = enabled;
}
void KVRVideoDataSender::setSegmentPause(std::chrono::microseconds pause) {
    std::lock_guard lock(mutex_);
    pause_ = pause;
}
void KVRVideoDataSender::setCameraIndex(int64_t index) {
    std::lock_guard lock(mutex_);
    cameraIndex_ = index;
}

// Takes the mutex because putData uses the encoder under it on the camera thread.
void KVRVideoDataSender::requestKeyFrame() {
    std::lock_guard lock(mutex_);
    _encoder.requestKeyFrame();
}

// Called with the mutex held. The interval is in whole milliseconds, truncated: 5 fps gives 200 ms
// and 30 fps gives 33 ms. At most one picture per interval passes, and that picture stamps the
// send time; pictures arriving sooner are dropped, not delayed.
bool KVRVideoDataSender::isSendTime() {
    if (!gate_) return true;
    int64_t fps = rate_ ? rate_() : kDefaultFPS;
    if (fps <= 0) fps = kDefaultFPS;  // a zero rate would make the interval infinite
    const auto interval = static_cast<int64_t>(1000.0 / static_cast<double>(fps));
    const int64_t now = clock_();
    if (now - _lastSendTime < interval) return false;
    _lastSendTime = now;
    return true;
}

// Also true when the encoder has no bitmap header yet, so openCodec treats a headerless encoder as
// needing a (re)open.
bool KVRVideoDataSender::isChangedEncodingForamt(int32_t width, int32_t height) {
    const KVRBitmapInfo* bmi = _encoder.get_bmp_header();
    return !bmi || bmi->biWidth != width || bmi->biHeight != height;
}

bool KVRVideoDataSender::isNeedOpenCodec(int32_t width, int32_t height) {
    return !_encoder.IsOpend() || isChangedEncodingForamt(width, height);
}

// Releases before reopening so that a size change replaces the old encoder state. Clearing the
// too-large flag lets each new size log one dropped frame.
bool KVRVideoDataSender::openCodec(int32_t width, int32_t height) {
    if (!isNeedOpenCodec(width, height)) return true;
    _encoder.video_release();
    loggedTooLarge_ = false;
    return _encoder.video_encode_open(width, height);
}

void KVRVideoDataSender::putData(const KVRCameraFrame& picture) {
    std::lock_guard lock(mutex_);
    // The gate is checked before the picture is examined, so pictures between send times cost no
    // work.
    if (!isSendTime()) return;
    if (!picture.isUsable()) return;
    const int w = picture.width;
    const int h = picture.height;
    if (!openCodec(w, h)) return;

    // Three bytes per pixel. A 640-wide picture has 1920-byte rows: a camera reporting 1984 bytes
    // per row is repacked into packed_, and one reporting 1920 is passed as is.
    const size_t rowBytes = static_cast<size_t>(w) * 3u;
    const uint8_t* pixels = picture.baseAddress();
    if (static_cast<size_t>(picture.bytesPerRow) != rowBytes) {
        // The encoder reads tightly packed rows.
        packed_.resize(rowBytes * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(packed_.data() + rowBytes * y, pixels + static_cast<size_t>(picture.bytesPerRow) * y, rowBytes);
        pixels = packed_.data();
    }
    const auto pictureSize = static_cast<uint32_t>(rowBytes * static_cast<size_t>(h));
    if (!_encoder.video_encode(pixels, pictureSize)) return;

    const uint8_t* encoded = _encoder.get_cur_data();
    const uint32_t length = _encoder.get_cur_length();
    // count is 0 for an empty encoding or one needing more than 255 segments; 195,840 bytes still
    // fit in 255 full segments, while 195,841 need 256.
    const uint8_t count = _pktMaker.setPacket(encoded, length);
    if (count == 0) {
        if (KVRVideoPktMaker::segmentsFor(length) > kvr::video::kSegmentsPerFrameMax) {
            // Too large for an 8-bit segment count: drop it, and make the next frame a key frame so that
            // receivers, which see the gap in the numbering, recover at once.
            ++framesTooLarge_;
            _encoder.requestKeyFrame();
            ++_frameIndex;
            if (!loggedTooLarge_) {
                KVRLog("video sender: dropped encoded frame of %u bytes (more than 255 segments)", length);
                loggedTooLarge_ = true;
            }
        }
        // An empty encoding returns here without touching the frame index.
        return;
    }

    // The header is rewritten for each segment because only segmentLength changes between them;
    // every other field stays as set for this frame.
    payload_.fill(0);
    KVRVideoHeader header;
    header.picture = *_encoder.get_bmp_header();
    header.picture.biSize = 40;
    header.picture.biSizeImage = length;
    header.keyFrame = _encoder.IsKeyFrame() ? 1 : 0;
    header.pictureSize = pictureSize;
    // Camera index 0 travels as 1, and the receiver subtracts 1 again.
    header.cameraNumber = static_cast<uint8_t>(cameraIndex_ + 1);
    header.codec = 1;
    header.frameIndex = static_cast<uint32_t>(_frameIndex);
    auto segmentRoom = std::span<uint8_t>(payload_).subspan(kvr::video::kHeaderSize);
    // Example: a 2000-byte encoding gives 3 segments of 768, 768 and 464 data bytes, so segment
    // lengths 772, 772 and 468 and sends of 832, 832 and 528 bytes.
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t segLen = _pktMaker.getPacket(k, segmentRoom);
        header.segmentLength = segLen;
        kvr::video::writeHeader(header, payload_);
        // Without a sink the frame is still encoded and counted as sent. The pause follows each
        // sent segment and is taken while the mutex is held.
        if (segLen > 0 && sink_) {
            sink_->sendVideo(std::span<const uint8_t>(payload_.data(), kvr::video::kHeaderSize + segLen));
            if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
        }
    }
    // Counted once per frame, whatever its number of segments.
    ++framesSent_;
    ++_frameIndex;
}

void KVRVideoDataSender::reset() {
    std::lock_guard lock(mutex_);
    _encoder.video_release();
    _pktMaker.reset();
    // The numbering restarts at 1, and the segment buffer treats a drop of more than 20 as a
    // restart. The send-time stamp and the counters are kept.
    _frameIndex = 1;
}

uint64_t KVRVideoDataSender::frameIndex() const {
    std::lock_guard lock(mutex_);
    return _frameIndex;
}
uint64_t KVRVideoDataSender::framesSent() const {
    std::lock_guard lock(mutex_);
    return framesSent_;
}
uint64_t KVRVideoDataSender::framesTooLarge() const {
    std::lock_guard lock(mutex_);
    return framesTooLarge_;
}
