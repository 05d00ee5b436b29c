#pragma once
// The record button's and the lecture clock's way into the recorder: refuses what may not start,
// starts an on-demand recording a second after it is asked for, locks the window while recording, and
// hands a stopped recording to the merge. A start is refused while a merge still runs, so a new
// recording never takes the voices or files of the one being saved. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/KVRClock.h"
#include "platform/KVRRunLoop.h"
#include "room/KVRScreenRecorderDelegate.h"

class KVRAlerts;
class KVRFileMergeViewController;
class KVRScreenRecorder;

class KVRLectureRecording : public KVRScreenRecorderDelegate {
public:
    static constexpr std::chrono::milliseconds kStartDelay{1000};

    struct Hooks {
        std::function<bool()> mayRecordOnDemand;  // the room's on-demand permission
        std::function<bool()> isLectureTime;
        std::function<void()> startedAutoRecord;       // the toolbar's clock starts
        std::function<void()> setRecordControlStatus;  // the record buttons refresh
        std::function<void(bool)> enableMoveWindow;
        // The save panel for a manual recording, offering this name; nothing when cancelled.
        std::function<std::optional<std::string>(const std::string&)> chooseSavePath;
        // The last recording is still on its way to the server.
        std::function<bool()> isUploading;
    };

    KVRLectureRecording(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRScreenRecorder> recorder,
                        std::shared_ptr<KVRFileMergeViewController> merge, std::shared_ptr<KVRAlerts> alerts,
                        Hooks hooks, KVRWallClock wallClock = kvrSystemClock());
    ~KVRLectureRecording() override;

    bool isRecording() override;
    // The merge or the upload of the last recording still runs.
    bool isSaving() override;
    // `checkLectureTime`: the automatic start at the lecture's beginning.
    void startOndemandRecord(bool checkLectureTime) override;
    void startRecordEx() override;
    void startRecord() override;
    void stopRecord() override;

    // For the application's close: a merge gets this long to end.
    bool waitForMerge(std::chrono::milliseconds limit);

private:
    bool mayStart() const;
    void refresh();
    void recordingFailed(const std::string& why);

    const std::shared_ptr<KVRRunLoop> runLoop_;
    const std::shared_ptr<KVRScreenRecorder> recorder_;
    const std::shared_ptr<KVRFileMergeViewController> merge_;
    const std::shared_ptr<KVRAlerts> alerts_;
    const Hooks hooks_;
    const KVRWallClock wallClock_;
    KVRRunLoop::TimerId startTimer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
