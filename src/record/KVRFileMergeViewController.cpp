/*
 * Runs one merge at a time. start sets busy_, shows the merging window and launches a worker. The
 * worker mixes the voices into a WAV, resets the recorder's tracks, then joins picture and sound
 * or moves the picture alone, and sets status_ at the end. A repeating run-loop timer polls
 * status_, and mergeFileChecker or failedAlarm then joins the worker, closes the window and clears
 * busy_. finished_ lets waitForEnd block on the current run.
 */
#include "record/KVRFileMergeViewController.h"

#include <filesystem>

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "record/KVRAudioRecoder.h"
#include "record/KVRMergeMediaFile.h"
#include "record/KVRMoveFile.h"
#include "record/KVRRecordingJournal.h"

KVRFileMergeViewController::KVRFileMergeViewController(std::shared_ptr<KVRRunLoop> runLoop,
                                                       std::shared_ptr<KVRAudioRecoder> voices,
                                                       std::shared_ptr<KVRAlerts> alerts,
                                                       std::function<void(const std::string&)> onMP4Ready)
    : runLoop_(std::move(runLoop)), voices_(std::move(voices)), alerts_(std::move(alerts)),
      onMP4Ready_(std::move(onMP4Ready)), _mergeMediaFile(std::make_unique<KVRMergeMediaFile>()) {}

KVRFileMergeViewController::~KVRFileMergeViewController() {
    // The timer and the worker both use this object, so both end before its members are destroyed.
    cancelTimerMerge();
    if (worker_.joinable()) worker_.join();
}

void KVRFileMergeViewController::merge(const std::string& capturedPath, const std::string& audioPath,
                                       const std::string& savePath) {
    start(capturedPath, audioPath, savePath, false);
}

void KVRFileMergeViewController::merge(const std::string& capturedPath, const std::string& audioPath,
                                       const std::string& savePath, const std::string& savePathMP4) {
    recordFilePath = savePath;
    start(capturedPath, audioPath, savePathMP4, true);
}

void KVRFileMergeViewController::start(const std::string& capturedPath, const std::string& audioPath,
                                       const std::string& finalPath, bool onDemand) {
    // busy_ is cleared only by the poll once a run has ended, so a start before that is refused
    // and its file left in place.
    if (busy_.exchange(true)) {
        KVRLog("merge : a merge is running; %s is left as it is", capturedPath.c_str());
        return;
    }
    // The previous worker has ended by now; it is joined because assigning to a joinable
    // std::thread terminates the program.
    if (worker_.joinable()) worker_.join();
    _isNeedMP4Convert = onDemand;
    capturedPath_ = capturedPath;
    audioPath_ = audioPath;
    if (onDemand)
        recordMP4FilePath = finalPath;
    else
        recordFilePath = finalPath;
    if (view_) view_->showMerging(KVRStrings::text("IDS_REC_MSG_TITLE"), KVRStrings::text("IDS_REC_MSG_RECORDING"));
    // The poll only sees this run's outcome.
    status_ = Running;
    // A fresh completion for each run; the worker keeps its own copy, so waitForEnd waits on this
    // run's completion.
    finished_ = std::make_shared<KVRCompletion>();
    worker_ = std::thread([this, capturedPath, audioPath, finalPath, onDemand, finished = finished_] {
        // The voices first: the WAV is what the picture is put together with.
        const bool haveWav = voices_ && voices_->mixWavFiles(audioPath);
        // Cleared whether or not the mix worked; a failed mix leaves the track files on disk.
        if (voices_) voices_->resetBuffer();
        bool ok;
        // Four cases: an MP4 with or without sound, a merge with sound, or the picture moved
        // unchanged.
        if (onDemand) {
            if (haveWav)
                _mergeMediaFile->mergeToMP4(capturedPath, audioPath, finalPath);
            else
                _mergeMediaFile->movToMP4(capturedPath, finalPath);
            ok = _mergeMediaFile->wait() == KVRMergeMediaFile::Finished;
        } else if (haveWav) {
            _mergeMediaFile->merge(capturedPath, audioPath, finalPath);
            ok = _mergeMediaFile->wait() == KVRMergeMediaFile::Finished;
        } else {
            // No sound: the picture alone becomes the movie, over an older file the user chose to replace.
            std::error_code ec;
            kvrMoveFile(capturedPath, finalPath, ec);
            if (ec)
                KVRLog("merge : cannot move %s to %s: %s", capturedPath.c_str(), finalPath.c_str(),
                       ec.message().c_str());
            ok = !ec;
        }
        // Set only after the output exists, since the poll removes the inputs once it sees
        // Finished.
        status_ = ok ? Finished : Failed;
        finished->complete();
    });
    timerMerge = runLoop_->startTimer(kPollInterval, true, [this] { mergeFileChecker(); });
}

void KVRFileMergeViewController::mergeFileChecker() {
    const int status = status_.load();
    if (status == Running) return;
    // The worker has already set its final status, so the join returns promptly.
    cancelTimerMerge();
    if (worker_.joinable()) worker_.join();
    if (status == Failed) {
        failedAlarm();
        return;
    }
    std::error_code ec;
    // Errors are ignored: after a move the picture is already gone, and without sound there may be
    // no WAV.
    std::filesystem::remove(capturedPath_, ec);
    std::filesystem::remove(audioPath_, ec);
    KVRRecordingJournal::finished(capturedPath_);
    if (view_) view_->closeWindow();
    busy_ = false;
    if (_isNeedMP4Convert) {
        KVRLog("merge : %s is ready", recordMP4FilePath.c_str());
        // Only the MP4 path reports its file to the caller.
        if (onMP4Ready_) onMP4Ready_(recordMP4FilePath);
    } else {
        KVRLog("merge : %s is ready", recordFilePath.c_str());
    }
}

void KVRFileMergeViewController::failedAlarm() {
    KVRLog("merge : failed; kept %s and %s", capturedPath_.c_str(), audioPath_.c_str());
    if (view_) view_->closeWindow();
    // The inputs are kept; clearing busy_ lets a later merge start.
    busy_ = false;
    if (alerts_) alerts_->showNotice(KVRStrings::text("IDS_REC_MSG_FAILED_TO_RECORD_FILE"), "OK", KVRAlerts::Warning);
}

void KVRFileMergeViewController::cancelTimerMerge() {
    if (timerMerge) runLoop_->cancelTimer(timerMerge);
    timerMerge = 0;
}

bool KVRFileMergeViewController::waitForEnd(std::chrono::milliseconds limit) {
    // finished_ is copied so that the wait holds its own reference. On the run loop's own thread
    // the wait goes through runLoop_->waitFor instead of blocking for up to the limit.
    if (auto finished = finished_; finished && status_.load() == Running) {
        if (runLoop_ && runLoop_->isMainThread())
            runLoop_->waitFor(*finished);
        else
            finished->waitUpTo(limit);
    }
    // A run still going after the wait returns false, and its inputs are kept.
    if (status_.load() == Running) {
        KVRLog("merge : still running at close; %s and %s are kept", capturedPath_.c_str(), audioPath_.c_str());
        return false;
    }
    return true;
}
