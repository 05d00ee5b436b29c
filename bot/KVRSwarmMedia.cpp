/*
 * Builds the media a swarm shares: for each size and rate, one test-pattern camera whose encoder
 * output goes to a fan-out; for each pitch, one tone thread that codes a frame every 20 ms and
 * hands it to each member's relay session. KVRSwarmMedia makes each object on first request, under
 * its mutex, and keeps it for its own lifetime, so later participants get the same object.
 * Participants join with add under an owner key and leave with remove. The camera starts on the
 * first add, while the tone thread runs from construction. Each diagnostic file goes to at most
 * one stream.
 */
#include "KVRSwarmMedia.h"

#include <array>
#include <chrono>

#include "KVRVideoFanOut.h"
#include "audio/CCodecG711.h"
#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRSpeakingRight.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRRelayServer.h"
#include "relay/KVRRelayVideoSink.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"
#include "video/KVRVideoDataSender.h"

KVRSwarmVideoStream::KVRSwarmVideoStream(int width, int height, int fps, const std::string& frameTimes)
    : camera_(std::make_shared<KVRTestPatternCamera>(fps)), fanOut_(std::make_shared<KVRVideoFanOut>()) {
    if (!frameTimes.empty()) times_ = std::fopen(frameTimes.c_str(), "w");
    if (times_) {
        // The listener is installed only when the frame-times file opened; if fopen fails, times_
        // stays null and nothing is recorded, with no message. Each line holds the frame number
        // and the filming instant in steady_clock nanoseconds, flushed at once so a reader sees it
        // live.
        camera_->setCaptureListener([this](uint32_t n, std::chrono::steady_clock::time_point filmed) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(filmed.time_since_epoch());
            std::fprintf(times_, "%u %lld\n", n, static_cast<long long>(ns.count()));
            std::fflush(times_);
        });
    }
    device_ = std::make_shared<KVRCameraDevice>(camera_->devices(), std::string());
    device_->setInfo(0, width, height, fps);
    interface_ = std::make_unique<KVRCameraInterface>(camera_, device_);
    // As the single bot's camera: each filmed frame is sent as it comes, ungated.
    interface_->setPassOnCapture(true);
    interface_->videoDataSender().setGateEnabled(false);
    interface_->videoDataSender().setSink(fanOut_);
}

// The camera is stopped before the file is closed, so the capture listener can no longer write to
// a closed file.
KVRSwarmVideoStream::~KVRSwarmVideoStream() {
    interface_->stop();
    if (times_) std::fclose(times_);
}

// The member is registered before the key frame is requested, so the fan-out already has its entry
// when that key frame arrives. started_ stays false after a failed start, so the next add tries
// again.
bool KVRSwarmVideoStream::add(const void* owner, std::weak_ptr<KVRRelayServer> relay) {
    fanOut_->add(owner, std::make_shared<KVRRelayVideoSink>(std::move(relay)));
    // The newcomer starts at a key frame: the next one, not one a whole group of pictures away.
    interface_->videoDataSender().requestKeyFrame();
    std::lock_guard lock(startMutex_);
    if (!started_) started_ = interface_->start();
    return started_;
}

void KVRSwarmVideoStream::remove(const void* owner) { fanOut_->remove(owner); }

uint64_t KVRSwarmVideoStream::framesSent(const void* owner) const { return fanOut_->framesSent(owner); }

uint64_t KVRSwarmVideoStream::framesEncoded() const { return interface_->videoDataSender().framesSent(); }

namespace {
// Paces run(); with kMarkEvery at 100, a silent mark comes every 2 seconds.
constexpr auto kFramePeriod = std::chrono::milliseconds(20);
}

// Opening the marks file can fail; then a line goes to stderr and the tone runs without marks. The
// thread is started last, so run() sees marks_ already open.
KVRSwarmVoice::KVRSwarmVoice(double hz, const std::string& marks)
    : hz_(hz), generator_(KVRSyntheticAudioBackend::tone(hz, 0.4)) {
    if (!marks.empty() && !marks_.open(marks))
        std::fprintf(stderr, "kelvara-bot: cannot write the voice marks to %s\n", marks.c_str());
    thread_ = std::thread([this] { run(); });
}

// The thread can be asleep for up to one 20 ms period before it sees stop_, so the join may wait
// that long.
KVRSwarmVoice::~KVRSwarmVoice() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void KVRSwarmVoice::add(const void* owner, std::weak_ptr<KVRRelayServer> relay,
                        std::shared_ptr<const KVRSpeakingRight> right) {
    std::lock_guard lock(mutex_);
    members_[owner] = Member{std::move(relay), std::move(right)};
}

void KVRSwarmVoice::remove(const void* owner) {
    std::lock_guard lock(mutex_);
    members_.erase(owner);
}

uint64_t KVRSwarmVoice::framesSent(const void* owner) const {
    std::lock_guard lock(mutex_);
    auto it = members_.find(owner);
    return it == members_.end() ? 0 : it->second.counter;
}

// The deadline advances from its previous value, not from now, so a late tick does not push later
// frames back. After a stall, sleep_until returns at once until the thread catches up.
void KVRSwarmVoice::run() {
    auto due = std::chrono::steady_clock::now();
    while (!stop_) {
        due += kFramePeriod;
        std::this_thread::sleep_until(due);
        tick();
    }
}

void KVRSwarmVoice::tick() {
    std::array<int16_t, KVRAudioPayload::kFrameSamples> samples{};
    std::FILE* marks = marks_.get();
    // Marked frames are those with frame_ % 100 == 99: frames 99, 199 and so on. The generator
    // still runs for them and frame_ still advances, so the numbers it is given have no gap.
    const bool mark = marks && frame_ % kMarkEvery == kMarkEvery - 1;
    generator_(samples.data(), samples.size(), frame_++);
    if (mark) {
        // The instant the silence is spoken: the frame is complete now, as a microphone's would be.
        samples.fill(0);
        std::fprintf(marks, "%lld\n", KVRProbeFile::nowNs());
        std::fflush(marks);
    }
    std::array<uint8_t, KVRAudioPayload::kPCMFrameBytes> pcm{};
    // Packs little-endian 16-bit PCM: a sample of -2 (0xFFFE) gives the bytes 0xFE, 0xFF.
    for (size_t i = 0; i < samples.size(); ++i) {
        pcm[2 * i] = static_cast<uint8_t>(samples[i]);
        pcm[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    CCodecG711 coder(true);
    std::array<uint8_t, KVRAudioPayload::kCodedFrameBytes> coded{};
    coder.Encode(pcm, coded);
    const double level = KVRAudioInputChannel::GetWaveDecibel(pcm.data(), static_cast<uint32_t>(pcm.size()));
    // The level is capped at 100 before narrowing to a byte: 120 becomes 100.
    const auto levelByte = static_cast<uint8_t>(level > 100.0 ? 100.0 : level);
    // The lock is taken only after coding, so add, remove and framesSent wait while the frame is
    // handed out, not while it is made.
    std::lock_guard lock(mutex_);
    for (auto& [owner, m] : members_) {
        // As a participant's own send thread: nothing goes out without the floor.
        if (!m.right || !m.right->allowed()) continue;
        auto relay = m.relay.lock();
        if (!relay) continue;
        // The counter rises before building, so a member's first payload carries 1. Members
        // skipped for lack of the floor or a dead relay keep their counter, so framesSent counts
        // only frames actually sent.
        const auto payload = KVRAudioPayload::build(++m.counter, levelByte, coded);
        relay->sendAudio(payload.data(), static_cast<uint32_t>(payload.size()));
    }
}

// Keyed by (width, height, fps): two bots asking for 640x360 at 15 share one stream. The
// frame-times path goes only to the first stream created with a non-empty path; later ones get
// none.
KVRSwarmVideoStream& KVRSwarmMedia::video(int width, int height, int fps, const std::string& frameTimes) {
    std::lock_guard lock(mutex_);
    auto& slot = videos_[{width, height, fps}];
    if (!slot) {
        const bool times = !frameTimes.empty() && !frameTimesTaken_;
        frameTimesTaken_ = frameTimesTaken_ || times;
        slot = std::make_unique<KVRSwarmVideoStream>(width, height, fps, times ? frameTimes : std::string());
    }
    return *slot;
}

// Keyed by the exact double pitch. Only the first tone created with a non-empty marks path
// receives it.
KVRSwarmVoice& KVRSwarmMedia::voice(double hz, const std::string& marks) {
    std::lock_guard lock(mutex_);
    auto& slot = voices_[hz];
    if (!slot) {
        const bool taken = !marks.empty() && !marksTaken_;
        marksTaken_ = marksTaken_ || taken;
        slot = std::make_unique<KVRSwarmVoice>(hz, taken ? marks : std::string());
    }
    return *slot;
}
