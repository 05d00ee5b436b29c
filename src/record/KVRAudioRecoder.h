#pragma once
// Records every voice of the room while a lecture is recorded: each frame captured or played arrives
// here under its user id, goes to that user's track, and the running mixer folds the tracks into one
// WAV as they are written.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/KVRAudioSender.h"
#include "platform/KVRClock.h"

class KVRAudioUser;
class KVRMixedAudioSink;
class KVRRunningMixer;

class KVRAudioRecoder : public KVRAudioRecordSink {
public:
    // Every track discards its first 2 s (its prepended silence included); the mix starts there too.
    static constexpr uint64_t kDropFrames = 100;
    // Each voice costs a thread and a file; ids come from the network, so their number is bounded.
    static constexpr size_t kMaxTracks = 64;

    struct Options {
        std::string tempFolder;  // private, ends with a separator; empty: nothing can be recorded
        KVRSteadyClock steadyClock = kvrSteadyClock();
        KVRWallClock wallClock = kvrSystemClock();  // dates the file names only
        std::chrono::milliseconds mixLag{1000};
        std::chrono::milliseconds mixInterval{200};
    };

    explicit KVRAudioRecoder(Options options);
    ~KVRAudioRecoder() override;

    // False while recording (the first start time stays) or without a temporary folder. Tracks left
    // from an earlier recording that was never mixed are forgotten; their files stay.
    bool startRecord();
    // Stops every track; each writes what it has queued up to the stop before its file is closed, and
    // every track and the running mix end exactly at the stop: frames due later are not mixed.
    // `end`: the stop's moment when the caller took it already (now when not given).
    void stopRecord(std::optional<std::chrono::steady_clock::time_point> end = std::nullopt);
    void resetBuffer();
    bool isRecording() const;

    void putData(const std::string& userID, std::span<const uint8_t> pcm) override;

    // The steady time of the last start: 0 s of every track, 2 s before the mix's first sample.
    std::chrono::steady_clock::time_point startTime() const;
    // Whole 20 ms frames since the start.
    uint64_t getDummyRecordCount() const;
    // Mixes what is left and moves the mix to `destination` (an existing file there goes first);
    // stops the recording if it still runs. The tracks' files go after a good mix. False when there
    // was nothing to mix or the mix failed (the tracks then stay on disk).
    bool mixWavFiles(const std::string& destination);
    std::string createFilePath() const;

    // Where the mix is also fed as it is made; takes effect at the next start.
    void setMixedAudioSink(std::shared_ptr<KVRMixedAudioSink> sink);

    std::vector<std::string> trackPaths() const;
    uint64_t runningMixedSamples() const;

private:
    std::vector<std::shared_ptr<KVRAudioUser>> tracks() const;

    const Options options_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<KVRAudioUser>> _dataBuffer;
    bool _isRecording = false;
    std::chrono::steady_clock::time_point _startRecordingTime{};
    std::shared_ptr<KVRMixedAudioSink> mixedSink_;
    std::shared_ptr<KVRRunningMixer> mixer_;
    bool refusedTrackLogged_ = false;
};
