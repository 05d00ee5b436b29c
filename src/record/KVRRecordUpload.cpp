/*
 * Drives the upload chain as a small state machine. `recordFileUpload` sends the MP4 through the
 * upload hook, and the uploader's reports come back in `contentUploaded`. After the MP4 it waits
 * briefly, then makes and sends the information file; after that file it logs the VOD entry and
 * deletes both local files. `step_` names the awaited report, `busy_` blocks a second chain, and
 * `failed` and `abandon` return both to idle.
 */
#include "record/KVRRecordUpload.h"

#include <filesystem>
#include <utility>

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "tools/KVRContentUploaderController.h"

namespace fs = std::filesystem;
using Kind = KVRContentUploaderController::Kind;

KVRRecordUpload::KVRRecordUpload(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRAlerts> alerts,
                                 std::string courseKey, Hooks hooks)
    : runLoop_(std::move(runLoop)), alerts_(std::move(alerts)), courseKey_(std::move(courseKey)),
      hooks_(std::move(hooks)) {}

KVRRecordUpload::~KVRRecordUpload() {
    if (infoTimer_) runLoop_->cancelTimer(infoTimer_);
}

std::string KVRRecordUpload::destination(const std::string& courseKey, const std::string& path) {
    // The remote name uses backslashes and only the file's last component: course "C1" and
    // "/tmp/a/b.mp4" give "ondemand\C1\b.mp4".
    return "ondemand\\" + courseKey + "\\" + fs::path(path).filename().string();
}

bool KVRRecordUpload::recordFileUpload(const std::string& mp4Path, const std::string& infoPath,
                                       std::function<void(bool)> ended) {
    if (busy_) {
        KVRLog("recording : an upload is under way; %s stays local", mp4Path.c_str());
        return false;
    }
    mp4Path_ = mp4Path;
    infoPath_ = infoPath;
    if (!hooks_.upload || !hooks_.upload(Kind::Recording, mp4Path, destination(courseKey_, mp4Path))) {
        KVRLog("recording : the upload of %s could not start; it stays local", mp4Path.c_str());
        return false;
    }
    // busy_ is set only once the hook has accepted the file, so a refused start leaves the object
    // idle and the caller keeps the file.
    busy_ = true;
    step_ = Step::Movie;
    ended_ = std::move(ended);
    KVRLog("recording : uploading %s", mp4Path.c_str());
    return true;
}

void KVRRecordUpload::contentUploaded(int64_t kind, const std::string& source, const std::vector<std::string>&,
                                      bool result) {
    // A report that matches neither awaited step, such as a late one after `abandon` or one for
    // another transfer, changes nothing.
    const bool expected =
        (kind == Kind::Recording && step_ == Step::Movie) || (kind == Kind::RecordingInfo && step_ == Step::Info);
    if (!expected) {
        KVRLog("recording : upload result of kind %lld for %s not awaited; ignored", static_cast<long long>(kind),
               source.c_str());
        return;
    }
    // The uploader has shown its own message for a failed transfer.
    if (!result) return failed("the upload of " + source + " failed", false);
    if (kind == Kind::Recording) {
        // The uploader's window closes first; the info file comes a moment later.
        infoTimer_ = runLoop_->startTimer(kInfoDelay, false, [this] {
            // Cleared first, so the destructor and `abandon` do not cancel a timer that has
            // already fired.
            infoTimer_ = 0;
            recordInfoFileUpload();
        });
        return;
    }
    if (hooks_.sendVODLog) hooks_.sendVODLog(mp4Path_);
    std::error_code ec;
    fs::remove(mp4Path_, ec);
    fs::remove(infoPath_, ec);
    KVRLog("recording : %s and its information file are uploaded", mp4Path_.c_str());
    step_ = Step::Idle;
    busy_ = false;
    // The callback is taken out, and the state is already idle before it runs, so it may start the
    // next chain at once.
    if (auto ended = std::exchange(ended_, nullptr)) ended(true);
}

void KVRRecordUpload::recordInfoFileUpload() {
    if (!hooks_.makeInfo || !hooks_.makeInfo(mp4Path_, infoPath_))
        return failed("the information file " + infoPath_ + " could not be written", true);
    step_ = Step::Info;
    if (!hooks_.upload || !hooks_.upload(Kind::RecordingInfo, infoPath_, destination(courseKey_, infoPath_)))
        failed("the upload of " + infoPath_ + " could not start", true);
}

void KVRRecordUpload::failed(const std::string& why, bool tell) {
    KVRLog("recording : %s; kept %s and %s", why.c_str(), mp4Path_.c_str(), infoPath_.c_str());
    step_ = Step::Idle;
    busy_ = false;
    // When a caller's callback is set, the outcome goes to it and no notice is shown, whatever
    // `tell` says.
    if (auto ended = std::exchange(ended_, nullptr)) return ended(false);
    if (tell && alerts_)
        alerts_->showNotice(KVRStrings::text("IDS_FAILED_TO_UPLOAD") + "\n" + fs::path(mp4Path_).filename().string(),
                            KVRStrings::text("IDS_BTNNAME_OK"), KVRAlerts::Warning);
}

void KVRRecordUpload::abandon() {
    if (!busy_) return;
    if (infoTimer_) runLoop_->cancelTimer(infoTimer_);
    infoTimer_ = 0;
    KVRLog("recording : closing during the upload; kept %s and %s", mp4Path_.c_str(), infoPath_.c_str());
    step_ = Step::Idle;
    busy_ = false;
    // Dropped without being called, so nothing reports a chain that was cut off at close.
    ended_ = nullptr;  // the recording stays announced for the next start
}
