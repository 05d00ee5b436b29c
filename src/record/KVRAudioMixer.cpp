/*
 * Mixes voice tracks into one 16-bit WAV by summing samples block by block in 32 bits and clamping
 * back to 16 bits. KVRAudioMix::mixFiles does this once over whole files. KVRRunningMixer does it
 * while recording: a background thread calls step every interval to mix the samples the clock says
 * are due from the tracks' growing files. Each mixed block is appended to an output opened on
 * first use and is also passed to the sink. catchUp mixes up to the stop time, and finish mixes
 * what the final track files hold and then moves the result to its destination. mixed_ counts the
 * samples written so far and only grows.
 */
#include "record/KVRAudioMixer.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "app/KVRLog.h"
#include "record/KVRAudioUser.h"
#include "record/KVRMoveFile.h"
#include "record/KVRWavFile.h"

namespace {
// Samples per block, which bounds the buffers each pass fills.
constexpr uint64_t kBlockSamples = 8000;

// Any old file at the path is removed first; the new file takes the sample rate and channel count
// from KVRWavFile.
SNDFILE* openVoiceWav(const std::string& path) {
    SF_INFO info{};
    info.samplerate = KVRWavFile::kSampleRate;
    info.channels = KVRWavFile::kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return sf_open(path.c_str(), SFM_WRITE, &info);
}

// Reads little-endian samples [from, from + out.size()) of a source; short files read as silence.
void readSamples(std::ifstream& in, uint64_t dataOffset, uint64_t from, std::span<int16_t> out,
                 std::vector<uint8_t>& bytes) {
    bytes.resize(out.size() * 2);
    // clear resets the fail bits a previous short read left, since a failed stream would ignore
    // the seek and the read.
    in.clear();
    in.seekg(static_cast<std::streamoff>(dataOffset + from * 2));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A full read leaves the stream good; a short one keeps only gcount bytes. With 4 samples
    // wanted and 5 bytes read, samples 0 and 1 are filled, and samples 2 and 3 lack bytes and
    // become 0.
    const size_t got = in ? bytes.size() : static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 2 * i + 1 < got ? static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8) : int16_t{0};
}

}  // namespace

void KVRAudioMix::accumulate(std::span<int32_t> acc, std::span<const int16_t> src) {
    const size_t n = std::min(acc.size(), src.size());
    // The sums are 32-bit so that several loud tracks do not wrap; only the length of the shorter
    // span is added.
    for (size_t i = 0; i < n; ++i) acc[i] += src[i];
}

void KVRAudioMix::clip(std::span<const int32_t> acc, std::span<int16_t> out) {
    const size_t n = std::min(acc.size(), out.size());
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>(
            std::clamp<int32_t>(acc[i], std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

bool KVRAudioMix::mixFiles(const std::vector<std::string>& inputs, const std::string& output) {
    struct Input {
        std::ifstream in;
        KVRWavLayout layout;
    };
    std::vector<Input> usable;
    uint64_t longest = 0;
    for (const auto& path : inputs) {
        auto layout = KVRWavFile::readVoiceLayout(path);
        if (!layout) {
            KVRLog("audio mix : %s skipped: %s", path.c_str(), layout.reason().c_str());
            continue;
        }
        // Unreadable and empty inputs are skipped with a log line; the mix fails only when none is
        // left.
        if (layout->sampleCount() == 0) {
            KVRLog("audio mix : %s skipped: no samples", path.c_str());
            continue;
        }
        Input input{std::ifstream(path, std::ios::binary), *layout};
        if (!input.in) continue;
        longest = std::max(longest, layout->sampleCount());
        usable.push_back(std::move(input));
    }
    if (usable.empty()) return false;
    SNDFILE* out = openVoiceWav(output);
    if (!out) {
        KVRLog("audio mix : cannot create %s", output.c_str());
        return false;
    }
    std::vector<int32_t> acc;
    std::vector<int16_t> samples, mixed;
    std::vector<uint8_t> bytes;
    bool ok = true;
    // The output is as long as the longest input; a shorter input stops contributing past its end,
    // so the rest holds the others alone.
    for (uint64_t at = 0; ok && at < longest; at += kBlockSamples) {
        const size_t n = static_cast<size_t>(std::min(kBlockSamples, longest - at));
        acc.assign(n, 0);
        for (auto& input : usable) {
            if (input.layout.sampleCount() <= at) continue;
            samples.resize(static_cast<size_t>(std::min<uint64_t>(n, input.layout.sampleCount() - at)));
            readSamples(input.in, input.layout.dataOffset, at, samples, bytes);
            accumulate(acc, samples);
        }
        mixed.resize(n);
        clip(acc, mixed);
        // A short write ends the loop; the file is still closed, and ok reports the failure.
        ok = sf_write_short(out, mixed.data(), static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
    }
    sf_close(out);
    if (!ok) KVRLog("audio mix : writing %s failed", output.c_str());
    return ok;
}

KVRRunningMixer::KVRRunningMixer(std::string outputPath, Tracks tracks, Timing timing,
                                 std::shared_ptr<KVRMixedAudioSink> sink)
    : outputPath_(std::move(outputPath)), tracks_(std::move(tracks)), timing_(std::move(timing)),
      sink_(std::move(sink)) {}

KVRRunningMixer::~KVRRunningMixer() {
    stopThread();
    closeOutput();
}

void KVRRunningMixer::startThread() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        // The lock is held only around the stopping_ test and the wait. step runs unlocked, so
        // stopThread can set the flag meanwhile, and the wait then returns at once.
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            lock.unlock();
            step();
            lock.lock();
            wake_.wait_for(lock, timing_.interval, [this] { return stopping_; });
        }
    });
}

bool KVRRunningMixer::openOutput() {
    // A failure sticks: the output is not retried, and every later step and mix does nothing.
    if (output_ || failed_) return !failed_;
    output_ = openVoiceWav(outputPath_);
    if (!output_) {
        KVRLog("audio mix : cannot create %s; the recording has no sound", outputPath_.c_str());
        failed_ = true;
    }
    return !failed_;
}

void KVRRunningMixer::closeOutput() {
    if (output_) sf_close(output_);
    output_ = nullptr;
    // The cached readers are dropped together with the output.
    readers_.clear();
}

bool KVRRunningMixer::step() {
    if (failed_) return false;
    // The samples due by the clock less the lag. A track whose queuedSamples exceeds its
    // writtenSamples caps end at its written count, so the mix never gets ahead of such a track.
    uint64_t end = dueSamples(timing_.clock() - timing_.lag);
    std::vector<Source> sources;
    for (const auto& track : tracks_()) {
        if (!track->isWritable()) continue;
        // Written first: a queue seen empty afterwards holds nothing below what was written.
        const uint64_t written = track->writtenSamples();
        if (track->queuedSamples() > written) end = std::min(end, written);
        // Only tracks with a data offset above 0 are read, but every writable track can cap end
        // above.
        if (track->dataOffset() > 0) sources.push_back({track->getRecordFiledPath(), track->dataOffset(), written});
    }
    // When nothing new is due, the step succeeds without touching the output.
    if (end <= mixed_.load()) return true;
    return mixRange(sources, end);
}

uint64_t KVRRunningMixer::dueSamples(std::chrono::steady_clock::time_point at) const {
    const auto elapsed = at - timing_.start;
    // Whole frames since the start, less the dropped frames, times kFrameSamples: 103 frames
    // elapsed with 3 dropped give 100 × kFrameSamples. Before the start, or with more frames
    // dropped than elapsed, the result is 0.
    const int64_t frames = elapsed.count() > 0 ? static_cast<int64_t>(elapsed / KVRAudioUser::kFrameDuration) : 0;
    const int64_t fileFrames = frames - static_cast<int64_t>(timing_.droppedFrames);
    return fileFrames > 0 ? static_cast<uint64_t>(fileFrames) * KVRAudioUser::kFrameSamples : 0;
}

bool KVRRunningMixer::mixRange(const std::vector<Source>& sources, uint64_t end) {
    if (!openOutput()) return false;
    std::vector<int32_t> acc;
    std::vector<int16_t> samples, mixed;
    std::vector<uint8_t> bytes;
    // Mixing resumes where the last mix stopped. mixed_ is stored after each block, so after a
    // failed write the blocks already written stay counted.
    for (uint64_t at = mixed_.load(); at < end;) {
        const size_t n = static_cast<size_t>(std::min(kBlockSamples, end - at));
        acc.assign(n, 0);
        for (const auto& source : sources) {
            // A source contributes up to its written count; past that its share is silence.
            if (source.samples <= at) continue;
            // One open stream per file path, reused across steps until closeOutput.
            auto& in = readers_[source.path];
            if (!in.is_open()) in.open(source.path, std::ios::binary);
            samples.resize(static_cast<size_t>(std::min<uint64_t>(n, source.samples - at)));
            readSamples(in, source.dataOffset, at, samples, bytes);
            KVRAudioMix::accumulate(acc, samples);
        }
        mixed.resize(n);
        KVRAudioMix::clip(acc, mixed);
        if (sf_write_short(output_, mixed.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
            KVRLog("audio mix : writing %s failed (%s)", outputPath_.c_str(), sf_strerror(output_));
            failed_ = true;
            return false;
        }
        // The sink receives exactly the block just written to the file.
        if (sink_) sink_->mixedAudio(mixed);
        at += n;
        mixed_.store(at);
    }
    const auto now = std::chrono::steady_clock::now();
    // Rewriting the WAV header at most once a second keeps the stated length close to the data,
    // even if the file is never closed.
    if (now - lastHeader_ >= std::chrono::seconds(1)) {
        sf_command(output_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        lastHeader_ = now;
    }
    return true;
}

void KVRRunningMixer::stopThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void KVRRunningMixer::catchUp(std::chrono::steady_clock::time_point stop) {
    // The thread is stopped first, so only this call mixes. Each track's whole written count is
    // used, without the cap that step applies for queued samples.
    stopThread();
    if (failed_) return;
    std::vector<Source> sources;
    const uint64_t end = dueSamples(stop);
    for (const auto& track : tracks_()) {
        if (!track->isWritable() || track->dataOffset() == 0) continue;
        sources.push_back({track->getRecordFiledPath(), track->dataOffset(), track->writtenSamples()});
    }
    if (end > mixed_.load())
        mixRange(sources, end);
    else if (end < mixed_.load())
        KVRLog("audio mix : %llu samples were mixed past the stop",
               static_cast<unsigned long long>(mixed_.load() - end));
}

bool KVRRunningMixer::finish(const std::vector<std::string>& trackFiles, const std::string& destination) {
    stopThread();
    std::vector<Source> sources;
    uint64_t longest = 0;
    for (const auto& path : trackFiles) {
        auto layout = KVRWavFile::readVoiceLayout(path);
        if (!layout) {
            KVRLog("audio mix : %s skipped: %s", path.c_str(), layout.reason().c_str());
            continue;
        }
        if (layout->sampleCount() == 0) {
            KVRLog("audio mix : %s skipped: no samples", path.c_str());
            continue;
        }
        sources.push_back({path, layout->dataOffset, layout->sampleCount()});
        longest = std::max(longest, layout->sampleCount());
    }
    // Mixes from the final file layouts up to the longest track; when the mix already reaches that
    // point, ok reflects only an earlier failure.
    const bool ok = !failed_ && (longest > mixed_.load() ? mixRange(sources, longest) : true);
    const bool any = mixed_.load() > 0;
    // The output is closed before the move, so its header is final and the file is no longer held
    // open.
    closeOutput();
    std::error_code ec;
    // A failed or empty mix is deleted, and nothing is moved.
    if (!ok || !any) {
        std::filesystem::remove(outputPath_, ec);
        return false;
    }
    kvrMoveFile(outputPath_, destination, ec);
    if (ec) {
        KVRLog("audio mix : cannot move the mix to %s: %s", destination.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}
