#pragma once
// What a swarm's participants share: one test-pattern camera, encoded once, for each size and rate asked
// for, and one tone. Each participant still sends through its own relay session with its own numbers.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "app/KVRProbeFile.h"
#include "audio/KVRAudioPayload.h"

class KVRCameraDevice;
class KVRCameraInterface;
class KVRRelayServer;
class KVRSpeakingRight;
class KVRTestPatternCamera;
class KVRVideoFanOut;

// One encoded test-pattern stream, started when its first participant joins it.
class KVRSwarmVideoStream {
public:
    // `frameTimes`: a file for each filmed frame's number and monotonic time in ns; empty: none.
    KVRSwarmVideoStream(int width, int height, int fps, const std::string& frameTimes = {});
    ~KVRSwarmVideoStream();
    KVRSwarmVideoStream(const KVRSwarmVideoStream&) = delete;
    KVRSwarmVideoStream& operator=(const KVRSwarmVideoStream&) = delete;

    // False when the camera cannot start.
    bool add(const void* owner, std::weak_ptr<KVRRelayServer> relay);
    void remove(const void* owner);
    uint64_t framesSent(const void* owner) const;
    uint64_t framesEncoded() const;

private:
    std::shared_ptr<KVRTestPatternCamera> camera_;
    std::shared_ptr<KVRCameraDevice> device_;
    std::unique_ptr<KVRCameraInterface> interface_;
    std::shared_ptr<KVRVideoFanOut> fanOut_;
    std::mutex startMutex_;
    bool started_ = false;
    std::FILE* times_ = nullptr;  // the camera thread's only, once started
};

// One tone, coded once per 20 ms frame and sent by every participant whose speaking right allows, each
// payload with the participant's own frame counter. With a marks file, one frame in kMarkEvery is silent
// and the time it is sent is written there: a listener hearing the gap can set it against the picture
// filmed at that instant.
class KVRSwarmVoice {
public:
    static constexpr uint64_t kMarkEvery = 100;  // two seconds of frames

    explicit KVRSwarmVoice(double hz, const std::string& marks = {});
    ~KVRSwarmVoice();
    KVRSwarmVoice(const KVRSwarmVoice&) = delete;
    KVRSwarmVoice& operator=(const KVRSwarmVoice&) = delete;

    void add(const void* owner, std::weak_ptr<KVRRelayServer> relay, std::shared_ptr<const KVRSpeakingRight> right);
    void remove(const void* owner);
    uint64_t framesSent(const void* owner) const;
    double hz() const { return hz_; }

    // One frame for everyone (the pacing thread; tests call it with the thread not started).
    void tick();

private:
    struct Member {
        std::weak_ptr<KVRRelayServer> relay;
        std::shared_ptr<const KVRSpeakingRight> right;
        uint32_t counter = 0;
    };
    void run();

    double hz_;
    std::function<void(int16_t*, size_t, uint64_t)> generator_;  // the pacing thread's only
    uint64_t frame_ = 0;
    KVRProbeFile marks_;  // closed without a marks file
    mutable std::mutex mutex_;
    std::map<const void*, Member> members_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The shared parts by kind, made on first use.
class KVRSwarmMedia {
public:
    // `frameTimes` is taken by the first stream made that asks for it (the frame codes are the stream's).
    KVRSwarmVideoStream& video(int width, int height, int fps, const std::string& frameTimes = {});
    // The tone of this pitch; `marks` is taken by the first tone made that asks for it.
    KVRSwarmVoice& voice(double hz, const std::string& marks = {});

private:
    std::mutex mutex_;
    std::map<std::tuple<int, int, int>, std::unique_ptr<KVRSwarmVideoStream>> videos_;
    std::map<double, std::unique_ptr<KVRSwarmVoice>> voices_;
    bool frameTimesTaken_ = false;
    bool marksTaken_ = false;
};
