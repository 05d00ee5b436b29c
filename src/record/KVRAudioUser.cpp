/*
 * Keeps one voice's queue and its writer thread in step with the recording's clock. Under mutex_,
 * putData and addDummyData pad the queue with silence up to the frames due, then queue the frame.
 * The writer thread swaps the queue out, writes it outside the lock and publishes writtenSamples_
 * for readers. The drop count is spent on the earliest frames, padding first. stopRecord fixes
 * where the file ends before the writer drains the queue and exits.
 */
#include "record/KVRAudioUser.h"

#include <sndfile.h>

#include <filesystem>
#include <vector>

#include "app/KVRLog.h"

KVRAudioUser::KVRAudioUser(std::string path, KVRSteadyClock clock, std::chrono::steady_clock::time_point recordingStart)
    : _recordFilePath(std::move(path)), clock_(std::move(clock)), start_(recordingStart) {}

KVRAudioUser::~KVRAudioUser() { stopRecord(); }

bool KVRAudioUser::startRecord(uint64_t dummyCount, uint64_t dropPktCount) {
    std::lock_guard lock(mutex_);
    // stopping_ is never cleared and the writer is never restarted, so a track records at most
    // once.
    if (_isRecording || stopping_ || _threadWriteAudioData.joinable()) return false;
    _dropPktCount = dropPktCount;
    // dropAtStart_ keeps the whole count for stopRecord, while _dropPktCount is spent as frames
    // arrive.
    dropAtStart_ = dropPktCount;
    padLocked(dummyCount);
    _isRecording = true;
    _threadWriteAudioData = std::thread([this] { processWriteDataThread(); });
    return true;
}

void KVRAudioUser::stopRecord(std::optional<std::chrono::steady_clock::time_point> end) {
    {
        std::lock_guard lock(mutex_);
        if (_isRecording && end) {
            padToLocked(*end);
            const uint64_t due = dueFramesLocked(*end);
            // E.g. a stop 5 s after the start: 250 frames are due, less 100 dropped, so the file
            // ends at 150 × 160 = 24000 samples. A stop within the dropped frames ends it at 0.
            // Without `end`, endSamples_ stays unset and the file keeps all it queued.
            endSamples_ = due > dropAtStart_ ? (due - dropAtStart_) * kFrameSamples : 0;
        }
        _isRecording = false;
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined outside the lock, which the writer needs to swap the queue out.
    if (_threadWriteAudioData.joinable()) _threadWriteAudioData.join();
}

bool KVRAudioUser::isRecording() const {
    std::lock_guard lock(mutex_);
    return _isRecording;
}

uint64_t KVRAudioUser::queuedSamples() const {
    std::lock_guard lock(mutex_);
    return queuedSamples_;
}

void KVRAudioUser::addDummyData(uint64_t count) {
    {
        std::lock_guard lock(mutex_);
        if (!_isRecording) return;
        padLocked(count);
    }
    wake_.notify_one();
}

void KVRAudioUser::putData(std::span<const uint8_t> pcm) {
    if (pcm.size() < 2 || failed_.load()) return;
    {
        std::lock_guard lock(mutex_);
        if (!_isRecording) return;
        padToLocked(clock_());
        appendLocked(pcm);
    }
    wake_.notify_one();
}

uint64_t KVRAudioUser::dueFramesLocked(std::chrono::steady_clock::time_point at) const {
    const auto elapsed = at - start_;
    // Truncating: 1.05 s after the start gives 52 frames.
    return elapsed.count() > 0 ? static_cast<uint64_t>(elapsed / kFrameDuration) : 0;
}

void KVRAudioUser::padToLocked(std::chrono::steady_clock::time_point at) {
    // The steady clock never steps back; a frame early by the clock adds no padding.
    const uint64_t due = dueFramesLocked(at);
    // When frames ran ahead of the clock, framesSeen_ exceeds `due` and no padding is added; the
    // excess is cut at the stop.
    if (due > framesSeen_) padLocked(due - framesSeen_);
}

bool KVRAudioUser::endFileAt(SNDFILE* file, uint64_t samples) {
    uint64_t written = writtenSamples_.load();
    // More on disk than due means frames arrived after the stop or ahead of the clock, so the tail
    // is cut with libsndfile's truncate command.
    if (written > samples) {
        auto at = static_cast<sf_count_t>(samples);
        if (sf_command(file, SFC_FILE_TRUNCATE, &at, sizeof at) != 0) return false;
    } else {
        const std::vector<int16_t> silence(kFrameSamples, 0);
        while (written < samples) {
            const auto n = static_cast<sf_count_t>(std::min<uint64_t>(samples - written, silence.size()));
            if (sf_write_short(file, silence.data(), n) != n) return false;
            written += static_cast<uint64_t>(n);
        }
    }
    writtenSamples_.store(samples, std::memory_order_release);
    return true;
}

void KVRAudioUser::padLocked(uint64_t frames) {
    framesSeen_ += frames;
    // Padding spends the drop count first. E.g. 175 frames with 100 to drop: 100 vanish and 75 are
    // queued.
    const uint64_t dropped = std::min(frames, _dropPktCount);
    _dropPktCount -= dropped;
    frames -= dropped;
    if (frames == 0) return;
    // Consecutive paddings merge into one run, so a long silence is a single entry; silentFrames 0
    // marks a real frame.
    if (!_userDataBuffer.empty() && _userDataBuffer.back().silentFrames > 0)
        _userDataBuffer.back().silentFrames += frames;
    else
        _userDataBuffer.push_back(Entry{KVRAudioData(std::span<const uint8_t>()), frames});
    queuedSamples_ += frames * kFrameSamples;
}

void KVRAudioUser::appendLocked(std::span<const uint8_t> pcm) {
    // Counted even when dropped, because framesSeen_ is compared with the frames due since the
    // start, and those include the dropped ones.
    ++framesSeen_;
    if (_dropPktCount > 0) {
        --_dropPktCount;
        return;
    }
    _userDataBuffer.push_back(Entry{KVRAudioData(pcm), 0});
    queuedSamples_ += _userDataBuffer.back().frame.sampleCount();
}

void KVRAudioUser::processWriteDataThread() {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::error_code ec;
    std::filesystem::remove(_recordFilePath, ec);
    SNDFILE* file = sf_open(_recordFilePath.c_str(), SFM_WRITE, &info);
    if (!file) {
        KVRLog("audio track : cannot create %s (%s); this voice is not recorded", _recordFilePath.c_str(),
               sf_strerror(nullptr));
        // The loop still runs after a failure: it drains and discards the queue, so stopRecord can
        // join.
        failed_ = true;
    } else {
        // The header is on disk once the file is open; samples follow it unbuffered.
        dataOffset_.store(std::filesystem::file_size(_recordFilePath, ec), std::memory_order_release);
    }
    // One second of silence (50 frames, 8000 samples), written in chunks for long runs.
    static const std::vector<int16_t> silence(KVRAudioUser::kFrameSamples * 50, 0);
    auto lastHeader = std::chrono::steady_clock::now();
    std::deque<Entry> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The one-second timeout lets the header update below run while no frames arrive.
            wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_ || !_userDataBuffer.empty(); });
            batch.swap(_userDataBuffer);
            // The writer leaves only with an empty batch after a stop, so every frame queued
            // before the stop is written.
            if (batch.empty() && stopping_) break;
        }
        for (const auto& entry : batch) {
            if (!file || failed_) continue;
            bool ok = true;
            uint64_t samples = 0;
            if (entry.silentFrames > 0) {
                uint64_t left = entry.silentFrames * kFrameSamples;
                while (ok && left > 0) {
                    const auto n = static_cast<sf_count_t>(std::min<uint64_t>(left, silence.size()));
                    ok = sf_write_short(file, silence.data(), n) == n;
                    left -= static_cast<uint64_t>(n);
                    samples += static_cast<uint64_t>(n);
                }
            } else {
                const auto n = static_cast<sf_count_t>(entry.frame.sampleCount());
                std::vector<int16_t> pcm(static_cast<size_t>(n));
                const auto bytes = entry.frame.data();
                for (size_t i = 0; i < pcm.size(); ++i)
                    pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
                ok = sf_write_short(file, pcm.data(), n) == n;
                samples = static_cast<uint64_t>(n);
            }
            if (!ok) {
                KVRLog("audio track : writing %s failed (%s); this voice is not recorded further",
                       _recordFilePath.c_str(), sf_strerror(file));
                failed_ = true;
                break;
            }
            // Published only after the samples are written, so a reader never counts samples that
            // are not yet in the file.
            writtenSamples_.fetch_add(samples, std::memory_order_release);
        }
        batch.clear();
        // A crash leaves a file whose header tells at most a second less than it holds.
        const auto now = std::chrono::steady_clock::now();
        if (file && now - lastHeader >= std::chrono::seconds(1)) {
            sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
            lastHeader = now;
        }
    }
    std::optional<uint64_t> end;
    {
        std::lock_guard lock(mutex_);
        // stopRecord set this before stopping_ under the same mutex, so the value is final here.
        end = endSamples_;
    }
    // A failed track is left as written; its length is not forced to the stop.
    if (file && !failed_ && end && !endFileAt(file, *end)) {
        KVRLog("audio track : %s could not be ended at the stop (%s); it runs %llu samples long",
               _recordFilePath.c_str(), sf_strerror(file), static_cast<unsigned long long>(writtenSamples_.load()));
    }
    if (file) sf_close(file);
}
