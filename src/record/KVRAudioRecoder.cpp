/*
 * Routes each user's frames to that user's own track and runs one mixer per recording. startRecord
 * fixes the shared start time and creates the mixer. putData creates a track on a user's first
 * frame, stopRecord ends every track and the mix at one moment, and mixWavFiles hands the closed
 * track files to the mixer. mutex_ guards the track map, the flag, the start time and the mixer.
 * Anything that waits on threads or the disk runs after the lock is dropped, because audio threads
 * take mutex_ in putData and the mixer's tracks callback takes it too.
 */
#include "record/KVRAudioRecoder.h"

#include <filesystem>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "record/KVRAudioMixer.h"
#include "record/KVRAudioUser.h"
#include "record/KVRRecordFileNames.h"

KVRAudioRecoder::KVRAudioRecoder(Options options) : options_(std::move(options)) {}

KVRAudioRecoder::~KVRAudioRecoder() {
    stopRecord();
    // Taken out under the lock but released only at the end of the destructor, outside it, since
    // the mixer's tracks callback locks mutex_.
    std::shared_ptr<KVRRunningMixer> mixer;
    {
        std::lock_guard lock(mutex_);
        mixer = std::move(mixer_);
    }
}

bool KVRAudioRecoder::startRecord() {
    std::shared_ptr<KVRRunningMixer> previous;
    std::map<std::string, std::shared_ptr<KVRAudioUser>> previousTracks;
    std::shared_ptr<KVRRunningMixer> mixer;
    {
        std::lock_guard lock(mutex_);
        if (_isRecording) return false;
        if (options_.tempFolder.empty()) {
            KVRLog("audio recorder : no private temporary folder; the voices are not recorded");
            return false;
        }
        if (!_dataBuffer.empty())
            KVRLog("audio recorder : %zu tracks of an earlier recording were never mixed; they stay on disk",
                   _dataBuffer.size());
        // Swapped out rather than cleared, so the old tracks, whose destructors stop their
        // writers, are released after the lock.
        previousTracks.swap(_dataBuffer);
        previous = std::move(mixer_);
        refusedTrackLogged_ = false;
        _startRecordingTime = options_.steadyClock();
        // The same start time goes to the mixer and to every track, so the mix and the tracks
        // count frames from one instant and drop the same kDropFrames.
        KVRRunningMixer::Timing timing{options_.steadyClock, _startRecordingTime, kDropFrames, options_.mixLag,
                                       options_.mixInterval};
        mixer_ = std::make_shared<KVRRunningMixer>(
            createFilePath(), [this] { return tracks(); }, timing, mixedSink_);
        mixer = mixer_;
        _isRecording = true;
    }
    // The previous mixer's thread and files end outside the lock the audio threads take.
    previous.reset();
    previousTracks.clear();
    mixer->startThread();
    return true;
}

void KVRAudioRecoder::stopRecord(std::optional<std::chrono::steady_clock::time_point> stopAt) {
    std::vector<std::shared_ptr<KVRAudioUser>> stopping;
    std::shared_ptr<KVRRunningMixer> mixer;
    {
        std::lock_guard lock(mutex_);
        if (!_isRecording) return;
        _isRecording = false;
        for (const auto& [user, track] : _dataBuffer) stopping.push_back(track);
        mixer = mixer_;
    }
    // Every track, and the mix, end exactly at the stop: the movie's sound ends with its picture.
    const auto end = stopAt.value_or(options_.steadyClock());
    if (mixer) mixer->stopThread();
    // Draining waits on the disk: never under the lock an audio thread may be waiting for.
    for (const auto& track : stopping) track->stopRecord(end);
    // Runs last, once every track is closed at `end`, so the catch-up reads files that already end
    // at the stop.
    if (mixer) mixer->catchUp(end);
}

void KVRAudioRecoder::resetBuffer() {
    std::map<std::string, std::shared_ptr<KVRAudioUser>> old;
    // `old` is declared before the lock guard, so it is destroyed after the lock is released: each
    // KVRAudioUser destructor joins its writer outside mutex_.
    std::lock_guard lock(mutex_);
    old.swap(_dataBuffer);
}

bool KVRAudioRecoder::isRecording() const {
    std::lock_guard lock(mutex_);
    return _isRecording;
}

void KVRAudioRecoder::putData(const std::string& userID, std::span<const uint8_t> pcm) {
    std::lock_guard lock(mutex_);
    if (!_isRecording) return;
    auto found = _dataBuffer.find(userID);
    if (found == _dataBuffer.end()) {
        // At most kMaxTracks users get a track; the refusal is logged once per recording, as
        // startRecord clears refusedTrackLogged_.
        if (_dataBuffer.size() >= kMaxTracks) {
            if (!refusedTrackLogged_)
                KVRLog("audio recorder : more than %zu voices; the voice of %s and later ones are not recorded",
                       kMaxTracks, userID.c_str());
            refusedTrackLogged_ = true;
            return;
        }
        // The null slot is filled or erased before the lock is dropped, so no other method sees a
        // null track.
        found = _dataBuffer.emplace(userID, nullptr).first;
    }
    auto& track = found->second;
    if (!track) {
        track = std::make_shared<KVRAudioUser>(createFilePath(), options_.steadyClock, _startRecordingTime);
        // The silence up to now is prepended at once; later gaps are padded as frames arrive.
        if (!track->startRecord(getDummyRecordCount(), kDropFrames)) {
            _dataBuffer.erase(userID);
            return;
        }
    }
    track->putData(pcm);
}

std::chrono::steady_clock::time_point KVRAudioRecoder::startTime() const {
    std::lock_guard lock(mutex_);
    return _startRecordingTime;
}

uint64_t KVRAudioRecoder::getDummyRecordCount() const {
    // Reads _startRecordingTime without taking mutex_; putData calls it with the lock held.
    // Truncates: 59 ms gives 2 frames, and a reading at or before the start gives 0.
    const auto elapsed = options_.steadyClock() - _startRecordingTime;
    return elapsed.count() > 0 ? static_cast<uint64_t>(elapsed / KVRAudioUser::kFrameDuration) : 0;
}

bool KVRAudioRecoder::mixWavFiles(const std::string& destination) {
    // Stopping first means every track file is closed and ended at the stop before it is read;
    // this does nothing when the recording has already stopped.
    stopRecord();
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    std::shared_ptr<KVRRunningMixer> mixer;
    std::vector<std::string> files;
    {
        std::lock_guard lock(mutex_);
        // Moving the mixer out means a second call finds none and returns false, and
        // runningMixedSamples reports 0 afterwards.
        mixer = std::move(mixer_);
        for (const auto& [user, track] : _dataBuffer) files.push_back(track->getRecordFiledPath());
    }
    if (!mixer) return false;
    if (files.empty()) {
        KVRLog("audio recorder : no voice was recorded");
        return false;
    }
    if (!mixer->finish(files, destination)) {
        KVRLog("audio recorder : the voices could not be mixed into %s; the tracks stay on disk", destination.c_str());
        return false;
    }
    // Track files go only after a good mix; _dataBuffer still holds the tracks until resetBuffer
    // or the next start.
    for (const auto& file : files) std::filesystem::remove(file, ec);
    return true;
}

std::string KVRAudioRecoder::createFilePath() const {
    return KVRRecordFileNames::trackPath(options_.tempFolder, KVRGlobalData::createUUID(), options_.wallClock());
}

void KVRAudioRecoder::setMixedAudioSink(std::shared_ptr<KVRMixedAudioSink> sink) {
    std::lock_guard lock(mutex_);
    mixedSink_ = std::move(sink);
}

std::vector<std::string> KVRAudioRecoder::trackPaths() const {
    std::vector<std::string> paths;
    for (const auto& track : tracks()) paths.push_back(track->getRecordFiledPath());
    return paths;
}

uint64_t KVRAudioRecoder::runningMixedSamples() const {
    std::lock_guard lock(mutex_);
    return mixer_ ? mixer_->mixedSamples() : 0;
}

std::vector<std::shared_ptr<KVRAudioUser>> KVRAudioRecoder::tracks() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<KVRAudioUser>> all;
    // Copies of the shared pointers, so the caller can use the tracks after the lock is dropped
    // and each track stays alive while it is held.
    for (const auto& [user, track] : _dataBuffer) all.push_back(track);
    return all;
}
