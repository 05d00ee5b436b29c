#pragma once
// Puts a recording's picture and sound into the finished movie without re-encoding either: the
// streams are copied packet by packet into a new container. Each export runs on its own thread; the
// status is what a poll on another thread reads.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class KVRMergeMediaFile {
public:
    enum Status : int64_t { Running = 0, Finished = 1, Failed = 2 };

    KVRMergeMediaFile() = default;
    // Waits for a running export: a half-written movie is worse than a late close.
    ~KVRMergeMediaFile();
    KVRMergeMediaFile(const KVRMergeMediaFile&) = delete;
    KVRMergeMediaFile& operator=(const KVRMergeMediaFile&) = delete;

    // The picture of `capturedPath` and the samples of the WAV at `audioPath`, as a QuickTime movie.
    void merge(const std::string& capturedPath, const std::string& audioPath, const std::string& savePath);
    // The picture and the sound the capture already carries (AAC), as an MP4 whose index comes first
    // so that it plays while it downloads. A capture without sound gives the picture alone.
    void mergeToMP4(const std::string& capturedPath, const std::string& audioPath, const std::string& savePath);
    // The picture alone, as an MP4.
    void movToMP4(const std::string& capturedPath, const std::string& mp4FilePath);

    Status getStatus() const { return static_cast<Status>(_status.load()); }
    // Waits for the running export to end and returns how it ended.
    Status wait();

    const std::string& movFilePath() const { return _movFilePath; }
    const std::string& mp4FilePath() const { return _mp4FilePath; }

private:
    template <class Work>
    void run(Work work);

    std::atomic<int64_t> _status{Finished};
    std::string _movFilePath;
    std::string _mp4FilePath;
    std::thread worker_;
};

namespace KVRRemux {
// One stream to copy: the best stream of `video` (true) or audio kind in the file at `path`.
struct Pick {
    std::string path;
    bool video = true;
    bool required = true;  // a missing optional stream is left out
};
// Copies the picked streams into `output` ("mov" or "mp4"), written beside it first and moved into
// place when whole; an existing file there is replaced. False, with `error` set, on any failure.
bool copyStreams(const std::vector<Pick>& picks, const std::string& output, const char* format, bool fastStart,
                 std::string& error);
}  // namespace KVRRemux
