/*
 * Gates and starts recordings for the record buttons and the lecture clock, and hands each stopped
 * recording to the merge controller. Every start passes through mayStart, which refuses while the
 * recorder runs, a merge is busy or an upload is still going. An on-demand start waits kStartDelay
 * on a one-shot timer, and the checks run again when it fires. The encoder's failure report
 * arrives on another thread and is posted to the run loop, where it shows a notice and goes
 * through the normal stop path.
 */
#include "record/KVRLectureRecording.h"

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "record/KVRFileMergeViewController.h"
#include "record/KVRRecordFileNames.h"
#include "record/KVRScreenRecorder.h"

KVRLectureRecording::KVRLectureRecording(std::shared_ptr<KVRRunLoop> runLoop,
                                         std::shared_ptr<KVRScreenRecorder> recorder,
                                         std::shared_ptr<KVRFileMergeViewController> merge,
                                         std::shared_ptr<KVRAlerts> alerts, Hooks hooks, KVRWallClock wallClock)
    : runLoop_(std::move(runLoop)), recorder_(std::move(recorder)), merge_(std::move(merge)),
      alerts_(std::move(alerts)), hooks_(std::move(hooks)), wallClock_(std::move(wallClock)) {
    // The posted callback checks this weak pointer before touching `this`. Once the object is
    // destroyed, alive_ is gone, lock() comes back empty, and a failure report still queued on the
    // run loop does nothing.
    std::weak_ptr<bool> alive = alive_;
    auto loop = runLoop_;
    // The encoder's thread reports; the stop and the message belong to the main thread.
    recorder_->setFailureHandler([alive, loop, this](const std::string& why) {
        loop->post([alive, this, why] {
            if (alive.lock()) recordingFailed(why);
        });
    });
}

KVRLectureRecording::~KVRLectureRecording() {
    // The timer callback captures `this`, so a pending start has to be cancelled before the object
    // goes away.
    if (startTimer_) runLoop_->cancelTimer(startTimer_);
    recorder_->setFailureHandler(nullptr);
}

bool KVRLectureRecording::isRecording() { return recorder_->isRecording(); }

bool KVRLectureRecording::isSaving() {
    return (merge_ && merge_->isBusy()) || (hooks_.isUploading && hooks_.isUploading());
}

bool KVRLectureRecording::mayStart() const {
    if (recorder_->isRecording()) return false;
    if (merge_ && merge_->isBusy()) {
        KVRLog("recording : the last recording is still being saved; no new start");
        return false;
    }
    if (hooks_.isUploading && hooks_.isUploading()) {
        KVRLog("recording : the last recording is still being uploaded; no new start");
        return false;
    }
    return true;
}

void KVRLectureRecording::refresh() {
    if (hooks_.setRecordControlStatus) hooks_.setRecordControlStatus();
}

void KVRLectureRecording::startOndemandRecord(bool checkLectureTime) {
    if (!hooks_.mayRecordOnDemand || !hooks_.mayRecordOnDemand()) return;
    if (checkLectureTime && (!hooks_.isLectureTime || !hooks_.isLectureTime())) return;
    // A nonzero startTimer_ means a start is already pending, so a second request within the delay
    // is dropped instead of scheduling a second recording.
    if (startTimer_ || !mayStart()) return;
    startTimer_ = runLoop_->startTimer(kStartDelay, false, [this] {
        // This is cleared before startRecordEx so that later requests can schedule again, even if
        // this start is refused.
        startTimer_ = 0;
        startRecordEx();
    });
}

void KVRLectureRecording::startRecordEx() {
    // mayStart runs again because a second has passed, and a manual start or a merge may have
    // begun in the meantime.
    if (mayStart() && recorder_->startOndemandRecord()) {
        if (hooks_.startedAutoRecord) hooks_.startedAutoRecord();
        if (hooks_.enableMoveWindow) hooks_.enableMoveWindow(false);
    }
    refresh();
}

void KVRLectureRecording::startRecord() {
    if (!mayStart()) {
        refresh();
        return;
    }
    std::optional<std::string> path;
    if (hooks_.chooseSavePath) path = hooks_.chooseSavePath(KVRRecordFileNames::defaultSaveName(wallClock_()));
    // A cancelled panel (nullopt) or an empty path starts nothing, but the buttons are still
    // refreshed.
    if (path && !path->empty() && recorder_->startRecord(*path)) {
        if (hooks_.enableMoveWindow) hooks_.enableMoveWindow(false);
    }
    refresh();
}

void KVRLectureRecording::stopRecord() {
    if (!recorder_->isRecording()) return;
    recorder_->stopRecord();
    if (merge_) {
        // An on-demand recording uses the four-argument merge, which also gets the MP4 name meant
        // for the upload.
        if (recorder_->isOndemandFile())
            merge_->merge(recorder_->getFileNameSave(), recorder_->getFileNameAudio(), recorder_->getFileName(),
                          recorder_->getMP4FileName());
        else
            merge_->merge(recorder_->getFileNameSave(), recorder_->getFileNameAudio(), recorder_->getFileName());
    }
    if (hooks_.enableMoveWindow) hooks_.enableMoveWindow(true);
    refresh();
}

void KVRLectureRecording::recordingFailed(const std::string& why) {
    KVRLog("recording : stopped: %s", why.c_str());
    if (alerts_) alerts_->showNotice(KVRStrings::text("IDS_REC_MSG_FAILED_TO_RECORD_FILE"), "OK", KVRAlerts::Warning);
    // stopRecord returns at once if the recorder has already stopped itself, so the notice is
    // shown either way.
    stopRecord();
}

// Without a merge controller there is nothing to wait for, so this counts as ended.
bool KVRLectureRecording::waitForMerge(std::chrono::milliseconds limit) { return !merge_ || merge_->waitForEnd(limit); }
