/*
 * At start-up, offers to save the recordings that `KVRRecordingJournal::interrupted` reports, then
 * handles the accepted ones one at a time. `run` asks about each recording and queues the accepted
 * ones. `next` merges the current capture in the background and polls the merge with a repeating
 * timer. `deliver` uploads an on-demand MP4 or asks where to save the file, and `delivered` or
 * `keep` closes the entry before `next` takes the following one. `alive_` turns false on
 * destruction, so late timer or upload callbacks do nothing.
 */
#include "record/KVRRecordingRecovery.h"

#include <ctime>
#include <filesystem>

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "record/KVRFileMergeViewController.h"
#include "record/KVRMergeMediaFile.h"
#include "record/KVRMoveFile.h"

namespace fs = std::filesystem;

namespace {
std::string fill(std::string text, const std::string& value) {
    // Only the first "%@" is replaced, so two calls fill two places in order.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

void removeFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
}
}  // namespace

KVRRecordingRecovery::KVRRecordingRecovery(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRAlerts> alerts,
                                           std::string folder, Hooks hooks)
    : runLoop_(std::move(runLoop)), alerts_(std::move(alerts)), folder_(std::move(folder)), hooks_(std::move(hooks)) {}

KVRRecordingRecovery::~KVRRecordingRecovery() {
    *alive_ = false;
    if (pollTimer_ && runLoop_) runLoop_->cancelTimer(pollTimer_);
    merge_.reset();  // waits for a running merge
    if (current_) KVRLog("recording : %s is kept for the next start", current_->captured.c_str());
}

std::string KVRRecordingRecovery::question(const Entry& entry) {
    const std::time_t t = std::chrono::system_clock::to_time_t(entry.started);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
    // The first "%@" takes the title, or the course key when the title is empty; the second takes
    // the start time, in local time, as year-month-day hour:minute.
    const std::string what = !entry.title.empty() ? entry.title : entry.courseKey;
    return fill(fill(KVRStrings::text("IDS_REC_INTERRUPTED"), what), date);
}

void KVRRecordingRecovery::run() {
    // Runs at most once; without a folder or a run loop, nothing is offered.
    if (ran_ || folder_.empty() || !runLoop_) return;
    ran_ = true;
    for (const auto& entry : KVRRecordingJournal::interrupted(folder_)) {
        KVRLog("recording : found the interrupted recording %s", entry.captured.c_str());
        // Without alerts, every recording is kept for later.
        const int answer = alerts_ ? alerts_->showAlert(question(entry),
                                                        {KVRStrings::text("IDS_YES"), KVRStrings::text("IDS_NO"),
                                                         KVRStrings::text("IDS_LATER")},
                                                        KVRAlerts::Warning)
                                   : static_cast<int>(Later);
        if (answer == Save) {
            accepted_.push_back(entry);
        } else if (answer == Delete) {
            KVRLog("recording : the interrupted recording %s is deleted, as the user chose", entry.captured.c_str());
            // The user's chosen final file is not in this list, so it survives the deletion.
            for (const auto* file : {&entry.captured, &entry.mp4, &entry.info}) removeFile(*file);
            KVRRecordingJournal::finished(entry.captured);
        } else {
            KVRLog("recording : the interrupted recording %s is kept for later", entry.captured.c_str());
        }
    }
    next();
}

std::string KVRRecordingRecovery::result() const {
    if (!current_) return {};
    // A manual recording is merged beside its capture under ".recovered.mov"; its final place is
    // asked for only when saving.
    return current_->onDemand ? current_->mp4 : current_->captured + ".recovered.mov";
}

void KVRRecordingRecovery::next() {
    // The previous entry is dropped first, so `result` and `keep` refer to the entry now in hand,
    // and nothing is current once the queue is empty.
    current_.reset();
    if (accepted_.empty()) return;
    current_ = accepted_.front();
    accepted_.pop_front();
    std::error_code ec;
    if (!fs::exists(current_->captured, ec)) {
        // The merge ended before the client did; what is left is the MP4.
        deliver();
        return;
    }
    if (view_) view_->showMerging(KVRStrings::text("IDS_REC_MSG_TITLE"), KVRStrings::text("IDS_REC_MSG_RECORDING"));
    if (!merge_) merge_ = std::make_unique<KVRMergeMediaFile>();
    const std::string target = result();
    fs::create_directories(fs::path(target).parent_path(), ec);
    // The capture carries the running mix as its sound; a manual one has the picture alone.
    if (current_->onDemand)
        merge_->mergeToMP4(current_->captured, std::string(), target);
    else
        merge_->merge(current_->captured, std::string(), target);
    std::weak_ptr<bool> alive = alive_;
    pollTimer_ = runLoop_->startTimer(kPollInterval, true, [this, alive] {
        if (auto a = alive.lock(); a && *a) poll();
    });
}

void KVRRecordingRecovery::poll() {
    const auto status = merge_ ? merge_->getStatus() : KVRMergeMediaFile::Failed;
    // A running merge is checked again on the next tick; any other status, including having no
    // merger, ends the polling.
    if (status == KVRMergeMediaFile::Running) return;
    runLoop_->cancelTimer(pollTimer_);
    pollTimer_ = 0;
    merge_->wait();
    merged(status == KVRMergeMediaFile::Finished);
}

void KVRRecordingRecovery::merged(bool ok) {
    if (view_) view_->closeWindow();
    if (!ok) {
        // Nothing is deleted and the note is not finished, so the next start offers this recording
        // again.
        keep("its capture could not be read");
        if (alerts_)
            alerts_->showNotice(KVRStrings::text("IDS_REC_MSG_FAILED_TO_RECORD_FILE"),
                                KVRStrings::text("IDS_BTNNAME_OK"), KVRAlerts::Warning);
        return next();
    }
    deliver();
}

void KVRRecordingRecovery::deliver() {
    const Entry& e = *current_;
    // Only on-demand recordings upload, and only when `mayUpload` approves and an upload hook
    // exists. Otherwise, or when the upload cannot start, the user is asked where to save the
    // file.
    if (e.onDemand && hooks_.mayUpload && hooks_.mayUpload(e) && hooks_.upload) {
        std::weak_ptr<bool> alive = alive_;
        const bool started = hooks_.upload(e.mp4, e.info, [this, alive](bool up) {
            if (auto a = alive.lock(); !a || !*a) return;
            // A failed upload falls back to saving the MP4 wherever the user chooses.
            up ? delivered() : saveWhereChosen();
        });
        if (started) return;
    }
    saveWhereChosen();
}

void KVRRecordingRecovery::saveWhereChosen() {
    const std::string file = result();
    const std::string offered =
        fs::path(current_->onDemand || current_->final.empty() ? file : current_->final).filename().string();
    const auto chosen = hooks_.chooseSavePath ? hooks_.chooseSavePath(offered) : std::nullopt;
    if (!chosen) {
        // An on-demand MP4 stays where it is, and so does its note.
        if (!current_->onDemand) removeFile(file);  // the capture makes it again
        keep("no place to save it was chosen");
        return next();
    }
    std::error_code ec;
    kvrMoveFile(file, *chosen, ec);
    if (ec) {
        KVRLog("recording : cannot save %s as %s: %s", file.c_str(), chosen->c_str(), ec.message().c_str());
        keep("it could not be saved");
        if (alerts_)
            alerts_->showNotice(KVRStrings::text("IDS_REC_MSG_FAILED_TO_RECORD_FILE"),
                                KVRStrings::text("IDS_BTNNAME_OK"), KVRAlerts::Warning);
        return next();
    }
    KVRLog("recording : the interrupted recording is saved as %s", chosen->c_str());
    // The saved movie no longer needs its information file, which only the upload sends.
    removeFile(current_->info);
    delivered();
}

void KVRRecordingRecovery::delivered() {
    // The capture and its note go only now, after the movie has been uploaded or saved.
    removeFile(current_->captured);
    KVRRecordingJournal::finished(current_->captured);
    KVRLog("recording : the interrupted recording %s is delivered", current_->captured.c_str());
    next();
}

void KVRRecordingRecovery::keep(const std::string& why) {
    // Only logs: the capture and the note stay, so the next start's `interrupted` can find them
    // again.
    KVRLog("recording : %s is kept for the next start: %s", current_->captured.c_str(), why.c_str());
}
