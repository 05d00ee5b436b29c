#pragma once
// Mixing voice tracks into one WAV (8000 Hz, mono, 16 bit): each output sample is the sum of every
// track's sample at that index, summed wide and clipped once, so the order of the tracks does not
// matter and a loud pair does not wrap round. A track adds nothing past its end; the mix lasts as
// long as the longest track.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/KVRClock.h"

class KVRAudioUser;
struct sf_private_tag;

// Receives the mix as it is made (the lecture recorder's sound encoder).
class KVRMixedAudioSink {
public:
    virtual ~KVRMixedAudioSink() = default;
    virtual void mixedAudio(std::span<const int16_t> samples) = 0;
};

namespace KVRAudioMix {
// acc[i] += src[i] for the shorter of the two.
void accumulate(std::span<int32_t> acc, std::span<const int16_t> src);
void clip(std::span<const int32_t> acc, std::span<int16_t> out);
// Mixes finished WAV files into `output`. A file that is not 8000 Hz mono 16-bit PCM, or holds no
// samples, is skipped and logged. False when no file had samples or the output could not be written.
bool mixFiles(const std::vector<std::string>& inputs, const std::string& output);
}  // namespace KVRAudioMix

// Mixes the tracks while they are recorded, on its own thread, a second behind the clock: index J is
// mixed only once no track holds a queued, unwritten sample at or before J. Later padding of a track
// is silence, so what was mixed never changes; `finish` mixes the rest from the finished files and
// the result equals the mix of those files.
class KVRRunningMixer {
public:
    using Tracks = std::function<std::vector<std::shared_ptr<KVRAudioUser>>()>;
    struct Timing {
        KVRSteadyClock clock;
        std::chrono::steady_clock::time_point start;
        uint64_t droppedFrames = 0;  // frames every track discards at its start
        std::chrono::milliseconds lag{1000};
        std::chrono::milliseconds interval{200};  // between passes of the thread
    };

    KVRRunningMixer(std::string outputPath, Tracks tracks, Timing timing, std::shared_ptr<KVRMixedAudioSink> sink);
    ~KVRRunningMixer();
    KVRRunningMixer(const KVRRunningMixer&) = delete;
    KVRRunningMixer& operator=(const KVRRunningMixer&) = delete;

    // Runs passes on the mixer's thread until finish.
    void startThread();
    // One pass: mixes what is safe to mix now. False once the output failed.
    bool step();
    // Ends the passes of the thread; the stop calls it before the tracks are cut at their end, so no
    // pass mixes what the cut removes.
    void stopThread();
    // After every track stopped: mixes exactly to the frames due at `end` (silence where no one spoke),
    // so that the sink has the sound up to the stop, and not beyond it, before the picture is closed.
    void catchUp(std::chrono::steady_clock::time_point end);
    // After every track stopped: stops the thread, mixes the rest from `trackFiles` and moves the mix
    // to `destination`. False (nothing moved) when nothing was mixed or the output failed.
    bool finish(const std::vector<std::string>& trackFiles, const std::string& destination);

    uint64_t mixedSamples() const { return mixed_.load(); }
    const std::string& outputPath() const { return outputPath_; }

private:
    struct Source {
        std::string path;
        uint64_t dataOffset = 0;
        uint64_t samples = 0;
    };
    bool mixRange(const std::vector<Source>& sources, uint64_t end);
    // Samples of the mix due at `at`: the frames since the start less the ones every track discards.
    uint64_t dueSamples(std::chrono::steady_clock::time_point at) const;
    bool openOutput();
    void closeOutput();

    const std::string outputPath_;
    const Tracks tracks_;
    const Timing timing_;
    const std::shared_ptr<KVRMixedAudioSink> sink_;

    sf_private_tag* output_ = nullptr;
    bool failed_ = false;
    std::map<std::string, std::ifstream> readers_;
    std::chrono::steady_clock::time_point lastHeader_{};
    std::atomic<uint64_t> mixed_{0};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
