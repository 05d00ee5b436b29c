#pragma once
// Saves what a killed or crashed client's recording left: finds the captures nobody holds, asks the user
// about each once, and for a yes puts the capture's picture and sound into the finished file and delivers
// it as the recording would have been (an on-demand recording is uploaded when this session may do so for
// it), or where the user chooses. A no deletes it; "later" keeps it for the next start. Nothing is deleted
// before it is delivered. Main thread; the merge runs on a worker.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/KVRRunLoop.h"
#include "record/KVRRecordingJournal.h"

class KVRAlerts;
class KVRFileMergeView;
class KVRMergeMediaFile;

class KVRRecordingRecovery {
public:
    static constexpr std::chrono::milliseconds kPollInterval{100};
    using Entry = KVRRecordingJournal::Entry;

    struct Hooks {
        // This session may upload the recording as its own: same server, course and user.
        std::function<bool(const Entry&)> mayUpload;
        // Starts the upload chain of the MP4 and its information file; `ended` hears its outcome. False when
        // it cannot start.
        std::function<bool(const std::string& mp4, const std::string& info, std::function<void(bool)> ended)> upload;
        // The save panel, offering this file name; nothing when cancelled.
        std::function<std::optional<std::string>(const std::string& name)> chooseSavePath;
    };

    KVRRecordingRecovery(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRAlerts> alerts, std::string folder,
                         Hooks hooks);
    // A merge under way is waited for; a delivery not finished keeps the recording for the next start.
    ~KVRRecordingRecovery();

    void setView(KVRFileMergeView* view) { view_ = view; }
    // Looks for interrupted recordings and asks about each. Once per run of the program.
    void run();
    bool isBusy() const { return current_.has_value() || !accepted_.empty(); }

    // "A recording of <title or course> on <date> was interrupted. Save it?"
    static std::string question(const Entry& entry);

private:
    enum Answer { Save = 0, Delete = 1, Later = 2 };
    void next();
    void poll();
    void merged(bool ok);
    void deliver();
    void delivered();
    void saveWhereChosen();
    void keep(const std::string& why);
    std::string result() const;  // the merged file of the current recording

    const std::shared_ptr<KVRRunLoop> runLoop_;
    const std::shared_ptr<KVRAlerts> alerts_;
    const std::string folder_;
    const Hooks hooks_;
    KVRFileMergeView* view_ = nullptr;
    bool ran_ = false;
    std::deque<Entry> accepted_;
    std::optional<Entry> current_;
    std::unique_ptr<KVRMergeMediaFile> merge_;
    KVRRunLoop::TimerId pollTimer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
