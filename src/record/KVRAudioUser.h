#pragma once
// One voice's track of a recording: frames are queued in memory by the audio threads and written to a
// WAV file (8000 Hz, mono, 16 bit) by the track's own writer thread, which also creates the file, so an
// audio thread never waits on the disk.
//
// Time line: sample s of the file is the sound at start + (dropped frames + s / 8000 s). Before each
// frame the track is padded with silence up to the frames due on the steady clock since the start, so
// a user who leaves or falls silent keeps the track in step, and all tracks share one origin.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/KVRClock.h"
#include "record/KVRAudioData.h"

struct sf_private_tag;

class KVRAudioUser {
public:
    static constexpr uint32_t kFrameSamples = 160;  // 20 ms at 8000 Hz
    static constexpr std::chrono::milliseconds kFrameDuration{20};

    KVRAudioUser(std::string path, KVRSteadyClock clock, std::chrono::steady_clock::time_point recordingStart);
    ~KVRAudioUser();
    KVRAudioUser(const KVRAudioUser&) = delete;
    KVRAudioUser& operator=(const KVRAudioUser&) = delete;

    // Prepends `dummyCount` silent frames, then discards the first `dropPktCount` frames (silent ones
    // included) and starts the writer thread. False when already started.
    bool startRecord(uint64_t dummyCount, uint64_t dropPktCount);
    // Writes every queued frame, closes the file and joins the writer. Frames put afterwards are ignored.
    // With `end`, the track ends exactly at the frames due then: padded with silence up to them, and
    // cut after them (frames that arrived after the stop, or ran ahead of the clock, are dropped), so
    // every track of a recording, and the sound of its movie, ends with the picture.
    void stopRecord(std::optional<std::chrono::steady_clock::time_point> end = std::nullopt);
    bool isRecording() const;
    // False once the file could not be created or written: the track takes no more frames.
    bool isWritable() const { return !failed_.load(); }
    const std::string& getRecordFiledPath() const { return _recordFilePath; }

    void addDummyData(uint64_t count);
    // Pads with silence to the frames due now, then queues a copy of the frame.
    void putData(std::span<const uint8_t> pcm);

    // For a reader that follows the file while it is written (the running mixer).
    // Samples on disk; they are never rewritten.
    uint64_t writtenSamples() const { return writtenSamples_.load(std::memory_order_acquire); }
    // Samples on disk or queued.
    uint64_t queuedSamples() const;
    // Byte offset of the first sample; 0 until the writer has created the file.
    uint64_t dataOffset() const { return dataOffset_.load(std::memory_order_acquire); }

private:
    // A frame, or a run of silent frames (padding can be long: a user who joins an hour in).
    struct Entry {
        KVRAudioData frame{std::span<const uint8_t>()};
        uint64_t silentFrames = 0;
    };

    void padLocked(uint64_t frames);
    void padToLocked(std::chrono::steady_clock::time_point at);
    uint64_t dueFramesLocked(std::chrono::steady_clock::time_point at) const;
    // Brings the file to exactly `samples`: silence appended or the tail cut.
    bool endFileAt(sf_private_tag* file, uint64_t samples);
    void appendLocked(std::span<const uint8_t> pcm);
    void processWriteDataThread();

    const std::string _recordFilePath;
    const KVRSteadyClock clock_;
    const std::chrono::steady_clock::time_point start_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> _userDataBuffer;
    bool _isRecording = false;
    bool stopping_ = false;
    uint64_t framesSeen_ = 0;  // frames put or padded, discarded ones included
    uint64_t _dropPktCount = 0;
    uint64_t dropAtStart_ = 0;
    std::optional<uint64_t> endSamples_;  // where the file ends, once a stop gave the moment
    uint64_t queuedSamples_ = 0;
    std::thread _threadWriteAudioData;

    std::atomic<uint64_t> writtenSamples_{0};
    std::atomic<uint64_t> dataOffset_{0};
    std::atomic<bool> failed_{false};
};
