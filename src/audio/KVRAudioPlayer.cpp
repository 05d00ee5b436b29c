/*
 * Plays one voice. putData queues decoded frames into a CPacketBuffer, and the back-end's output
 * callback drains them through fill on its own thread. mutex_ serialises both sides along with the
 * owner id and the record sink. Frames are accepted and played only after start has set
 * isStarted_. putSequence_ counts queued frames so fill can number the frame it takes for the
 * timing probe.
 */
#include "audio/KVRAudioPlayer.h"

#include "audio/KVRVoicePlayoutProbe.h"
#include "audio/KVRVoiceProbe.h"

KVRAudioPlayer::KVRAudioPlayer(std::shared_ptr<KVRAudioBackend> backend)
    : backend_(std::move(backend)), frame_(CPacketBuffer::kSlotBytes) {}

KVRAudioPlayer::~KVRAudioPlayer() { stop(); }

bool KVRAudioPlayer::start(const std::string& ownerID) {
    // Restarting closes any earlier stream and drops frames queued for the previous owner.
    stop();
    resetPlayBuffer();
    {
        std::lock_guard lock(mutex_);
        _ownerID = ownerID;
    }
    auto backend = backend_;
    if (!backend) return false;
    // Set before opening, since the callback may run as soon as the stream exists; fill only emits
    // silence while this is false.
    isStarted_ = true;
    auto stream =
        backend->openOutput([this](std::vector<uint8_t>& out) { fill(out); }, [this] { return queuedFrames() > 0; });
    if (!stream) {
        isStarted_ = false;
        return false;
    }
    queue_ = std::move(stream);
    return true;
}

void KVRAudioPlayer::stop() {
    isStarted_ = false;
    // Not under the lock: closing the stream waits for a running output callback, which takes it.
    if (queue_) {
        queue_->stop();
        queue_.reset();
    }
}

std::string KVRAudioPlayer::userID() const {
    std::lock_guard lock(mutex_);
    return _ownerID;
}

void KVRAudioPlayer::fill(std::vector<uint8_t>& out) {
    std::lock_guard lock(mutex_);
    if (!isStarted_) {
        // While stopped, each callback appends exactly one frame of zeros.
        out.resize(out.size() + KVRAudioBackend::kFrameBytes, 0);
        return;
    }
    int taken = 0;
    int32_t length = 0;
    const bool probing = KVRVoiceProbe::active();
    while (taken < kFramesPerBuffer) {
        // Only the oldest frames are ever dropped, so the one taken is numbered by what is still queued.
        const uint32_t sequence = putSequence_ - packetBuffer.packetCount() + 1;
        if (!packetBuffer.get(frame_, length)) break;
        if (probing) KVRVoiceProbe::mark(KVRVoiceStage::OutputCallback, 0, sequence);
        if (KVRVoicePlayoutProbe::active())
            KVRVoicePlayoutProbe::played(_ownerID,
                                         std::span<const uint8_t>(frame_.data(), static_cast<size_t>(length)));
        ++taken;
        out.insert(out.end(), frame_.begin(), frame_.begin() + length);
        if (recordSink_)
            recordSink_->putData(_ownerID, std::span<const uint8_t>(frame_.data(), static_cast<size_t>(length)));
    }
    // The recorder also gets the silent frame, so it receives a frame on every callback even when
    // the voice is quiet.
    if (taken == 0) {
        static const uint8_t silence[KVRAudioBackend::kFrameBytes] = {};
        out.insert(out.end(), std::begin(silence), std::end(silence));
        if (recordSink_) recordSink_->putData(_ownerID, silence);
    }
}

void KVRAudioPlayer::putData(const uint8_t* data, uint32_t size, uint32_t frame) {
    std::lock_guard lock(mutex_);
    if (!isStarted_) return;
    // The check comes before the put: with 51 frames waiting, all are dropped and the new frame is
    // queued alone.
    if (packetBuffer.packetCount() > kMaxQueuedFrames) {
        packetBuffer.clear();
        ++backlogDrops_;
    }
    // A frame the buffer refuses is not counted, so putSequence_ keeps matching what fill can
    // take.
    if (!packetBuffer.put(std::span<const uint8_t>(data, size))) return;
    ++putSequence_;
    if (frame && KVRVoiceProbe::active()) KVRVoiceProbe::mark(KVRVoiceStage::PacketBuffer, frame, putSequence_);
}

void KVRAudioPlayer::resetPlayBuffer() {
    std::lock_guard lock(mutex_);
    packetBuffer.clear();
}

uint32_t KVRAudioPlayer::queuedFrames() const {
    std::lock_guard lock(mutex_);
    return packetBuffer.packetCount();
}

void KVRAudioPlayer::setRecordSink(std::shared_ptr<KVRAudioRecordSink> sink) {
    std::lock_guard lock(mutex_);
    recordSink_ = std::move(sink);
}
