/*
 * Wraps one input stream of the audio backend. start stores the delegate, closes any earlier
 * stream and opens a new one whose callback feeds capturedPacket. Each frame goes to the delegate,
 * and also to the record sink under the local user id, but only while the speaking right allows
 * and the microphone is not muted. The mutex guards the stream, delegate, sink and user id; the
 * callback copies them out and does its work without the lock.
 */
#include "audio/KVRAudioCapture.h"

#include "audio/KVRSoundCardDevice.h"

KVRAudioCapture::KVRAudioCapture(std::shared_ptr<KVRAudioBackend> backend,
                                 std::shared_ptr<const KVRSpeakingRight> right,
                                 std::shared_ptr<const KVRSoundCardDevice> device)
    : backend_(std::move(backend)), right_(std::move(right)), device_(std::move(device)) {}

KVRAudioCapture::~KVRAudioCapture() { stop(); }

std::shared_ptr<KVRAudioBackend> KVRAudioCapture::backend() const { return backend_; }

bool KVRAudioCapture::start(KVRAudioCaptureDelegate* delegate) {
    auto be = backend();
    {
        std::lock_guard lock(mutex_);
        // The delegate is stored before any check, so a start that fails for lack of a backend or
        // stream still replaces the earlier delegate.
        _delegate = delegate;
    }
    if (!be) return false;
    // Any earlier stream is closed first, so a second start never leaves two inputs feeding
    // capturedPacket.
    stop();
    auto stream = be->openInput([this](const uint8_t* data, size_t) {
        // The frame is always one full frame, whatever the device reported.
        capturedPacket(data, static_cast<uint32_t>(KVRAudioBackend::kFrameBytes));
    });
    if (!stream) return false;
    std::lock_guard lock(mutex_);
    captureBuffer = std::move(stream);
    return true;
}

void KVRAudioCapture::stop() {
    std::unique_ptr<KVRAudioStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(captureBuffer);
    }
    // Outside the lock: stopping waits for a running callback, which takes the lock.
    if (stream) stream->stop();
}

bool KVRAudioCapture::isCapturing() const {
    std::lock_guard lock(mutex_);
    return captureBuffer != nullptr;
}

void KVRAudioCapture::capturedPacket(const uint8_t* data, uint32_t size) {
    KVRAudioCaptureDelegate* delegate;
    std::shared_ptr<KVRAudioRecordSink> sink;
    std::string userID;
    {
        std::lock_guard lock(mutex_);
        // Copied out so the delegate and the sink run without the mutex; a setRecordSink or start
        // during this call only affects later frames.
        delegate = _delegate;
        sink = recordSink_;
        userID = localUserID_;
    }
    if (delegate) delegate->onCapturedData(data, size);
    if (sink && isHasSendPermission()) {
        sink->putData(userID, std::span<const uint8_t>(data, size));
    }
}

bool KVRAudioCapture::isHasSendPermission() const {
    if (!right_ || !right_->allowed()) return false;
    return !(device_ && device_->isMicMute());
}

void KVRAudioCapture::setRecordSink(std::shared_ptr<KVRAudioRecordSink> sink) {
    std::lock_guard lock(mutex_);
    recordSink_ = std::move(sink);
}

void KVRAudioCapture::setLocalUserID(std::string userID) {
    std::lock_guard lock(mutex_);
    localUserID_ = std::move(userID);
}
