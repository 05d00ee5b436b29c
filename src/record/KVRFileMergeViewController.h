#pragma once
// Turns a stopped recording into its result: mixes the voices into the WAV, then puts picture and
// sound together (manual: a QuickTime movie at the chosen path; on demand: an MP4 for the upload).
// The work runs on a worker thread in the same order as ever; the main thread polls it every 0.1 s
// and is the only one that touches the window, the alerts and the upload. Temporary files go only
// after a good merge; on failure every one of them stays.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/KVRCompletion.h"
#include "platform/KVRRunLoop.h"

class KVRAlerts;
class KVRAudioRecoder;
class KVRMergeMediaFile;

// The progress window ("FileMergeView"), made by the front end.
class KVRFileMergeView {
public:
    virtual ~KVRFileMergeView() = default;
    // Title, text, a running progress indicator; at the front.
    virtual void showMerging(const std::string& title, const std::string& text) = 0;
    virtual void closeWindow() = 0;
};

class KVRFileMergeViewController {
public:
    static constexpr std::chrono::milliseconds kPollInterval{100};
    // How long a close waits for a running merge off the main thread (the main thread waits for its end
    // with the window alive: a merge copies streams and always ends).
    static constexpr std::chrono::seconds kCloseWait{120};

    // `onMP4Ready` receives the MP4 of an on-demand recording (the upload); main thread.
    KVRFileMergeViewController(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRAudioRecoder> voices,
                               std::shared_ptr<KVRAlerts> alerts, std::function<void(const std::string&)> onMP4Ready);
    ~KVRFileMergeViewController();

    void setView(KVRFileMergeView* view) { view_ = view; }

    // Manual recording: into `savePath`, replacing what is there (the save panel asked).
    void merge(const std::string& capturedPath, const std::string& audioPath, const std::string& savePath);
    // On-demand recording: into the MP4.
    void merge(const std::string& capturedPath, const std::string& audioPath, const std::string& savePath,
               const std::string& savePathMP4);

    // A merge is running; a new recording must not start until it ends.
    bool isBusy() const { return busy_.load(); }
    // For the application's close: waits for the worker, on the main thread with the run loop serving
    // the window (its progress indicator turns), elsewhere up to `limit`; false when it still runs (its
    // temporary files are then kept and logged).
    bool waitForEnd(std::chrono::milliseconds limit);

private:
    enum Status : int { Running = 0, Finished = 1, Failed = 2 };
    void start(const std::string& capturedPath, const std::string& audioPath, const std::string& finalPath,
               bool onDemand);
    void mergeFileChecker();
    void failedAlarm();
    void cancelTimerMerge();

    const std::shared_ptr<KVRRunLoop> runLoop_;
    const std::shared_ptr<KVRAudioRecoder> voices_;
    const std::shared_ptr<KVRAlerts> alerts_;
    const std::function<void(const std::string&)> onMP4Ready_;
    KVRFileMergeView* view_ = nullptr;
    std::unique_ptr<KVRMergeMediaFile> _mergeMediaFile;

    std::thread worker_;
    std::atomic<int> status_{Finished};
    std::shared_ptr<KVRCompletion> finished_;  // this run's end
    std::atomic<bool> busy_{false};
    KVRRunLoop::TimerId timerMerge = 0;
    bool _isNeedMP4Convert = false;
    std::string capturedPath_, audioPath_, recordFilePath, recordMP4FilePath;
};
