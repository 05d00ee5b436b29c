#pragma once
// Drives the lecture's movie: pictures from the grabber and the running voice mix go through small
// queues to one encoder thread, so neither the GUI thread nor the mixer waits on the encoder. Pictures
// are placed at a constant frame rate on the steady clock; a slot no picture reached repeats the last
// one. Times in the movie count from the voice recorder's start, so picture and sound stay together.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/KVRClock.h"
#include "record/KVRAudioMixer.h"
#include "record/KVRMovieEncoder.h"
#include "record/KVRScreenFrameSource.h"

class ADRecorder : public KVRMixedAudioSink {
public:
    static constexpr size_t kQueuedPictures = 8;
    enum State : int32_t { Idle = 0, Recording = 1 };
    struct Stats {
        uint64_t grabbed = 0;  // pictures offered
        uint64_t dropped = 0;  // offered while the queue was full
        uint64_t missed = 0;   // slots filled by repeating a picture
        uint64_t encoded = 0;  // slots encoded
    };

    explicit ADRecorder(KVRSteadyClock clock = kvrSteadyClock());
    ~ADRecorder() override;

    // Creates the movie and starts the encoder; false, with `error`, when the movie cannot be made.
    // `origin` is 0 s in the movie.
    bool startRecording(const std::string& path, const KVRMovieSettings& settings,
                        std::chrono::steady_clock::time_point origin, std::string& error);
    // Encodes what is queued, fills the slots up to `end` (now when not given) and finishes the movie.
    // False when the movie failed at any point.
    bool stopRecording(std::optional<std::chrono::steady_clock::time_point> end = std::nullopt);
    State recordingState() const { return static_cast<State>(state_.load()); }
    // Seconds of movie made so far (the slots encoded).
    double recordedDuration() const;
    Stats stats() const;
    size_t queuedPictures() const;
    // Called once, on the encoder thread, when writing the movie fails; the owner stops the recording.
    void setFailureHandler(std::function<void(const std::string&)> handler);

    // From the grabbing thread.
    void putFrame(KVRScreenFrame frame);
    // From the mixer's thread.
    void mixedAudio(std::span<const int16_t> samples) override;

private:
    void encoderThread();
    void encodePicture(const KVRScreenFrame& frame);
    void fail(const std::string& why);

    const KVRSteadyClock clock_;
    KVRMovieEncoder encoder_;  // the encoder thread's only, between start and stop
    KVRMovieSettings settings_;
    std::chrono::steady_clock::time_point origin_{};
    std::optional<KVRScreenFrame> last_;
    int64_t nextSlot_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<KVRScreenFrame> pictures_;
    std::vector<int16_t> sound_;
    bool stopping_ = false;
    std::optional<std::chrono::steady_clock::time_point> end_;
    Stats stats_;
    std::function<void(const std::string&)> onFailure_;
    std::atomic<bool> failed_{false};
    std::atomic<int32_t> state_{Idle};
    std::thread thread_;
};
