#pragma once
// Timing hook for the voice path: each stage a frame passes through reports itself, so a benchmark can
// tell where the time goes. Unset (always, outside benchmarks) a stage costs one relaxed atomic load.
#include <atomic>
#include <chrono>
#include <cstdint>

enum class KVRVoiceStage : uint8_t {
    CaptureCallback,  // the capture callback handed the frame over
    CaptureQueued,    // the frame is in the capture queue
    SendThread,       // the send thread took it from the queue
    RelaySend,        // its datagram went to the relay socket
    RelayReceive,     // the listener's relay client received it
    PacketBuffer,     // decoded and queued for playback
    OutputCallback,   // the output callback took it for the sound card
    Played,           // the sound card played it
};
inline constexpr int kVoiceStageCount = 8;

namespace KVRVoiceProbe {
using Clock = std::chrono::steady_clock;
// `frame`: the payload's frame counter once the send thread has numbered the frame, else 0.
// `local`: the 1-based sequence number the stage's own queue gave the frame (capture queue, playback
// queue), else 0. Called on the audio and relay threads; must be quick and lock for itself.
using Hook = void (*)(KVRVoiceStage stage, uint32_t frame, uint32_t local, Clock::time_point at);

inline std::atomic<Hook> hook{nullptr};

inline void set(Hook h) { hook.store(h, std::memory_order_release); }
inline bool active() { return hook.load(std::memory_order_relaxed) != nullptr; }
inline void markAt(KVRVoiceStage stage, uint32_t frame, uint32_t local, Clock::time_point at) {
    if (auto h = hook.load(std::memory_order_acquire)) h(stage, frame, local, at);
}
inline void mark(KVRVoiceStage stage, uint32_t frame, uint32_t local) {
    if (auto h = hook.load(std::memory_order_acquire)) h(stage, frame, local, Clock::now());
}
}  // namespace KVRVoiceProbe
