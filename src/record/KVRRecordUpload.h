#pragma once
// Sends a finished on-demand recording to the log server: the MP4, then its VOD information file made
// from the uploaded MP4, then the portal's VOD entry. One chain at a time; a new recording waits until it
// ends. The local MP4 and .ini go only once both are up; a failure anywhere keeps them and says so.
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/KVRRunLoop.h"
#include "room/KVRContentUploadResultDelegate.h"

class KVRAlerts;

class KVRRecordUpload : public KVRContentUploadResultDelegate {
public:
    // The information file follows the MP4's success after this pause.
    static constexpr std::chrono::milliseconds kInfoDelay{100};

    struct Hooks {
        // The dispatcher's upload of one file of `kind` to `destination` ("ondemand\CIK\name").
        std::function<bool(int64_t kind, const std::string& file, const std::string& destination)> upload;
        // The portal's VOD entry, titled by the recording's MP4 path.
        std::function<void(const std::string& title)> sendVODLog;
        // Writes the information file for the movie; false when it could not.
        std::function<bool(const std::string& movie, const std::string& infoFile)> makeInfo;
    };

    KVRRecordUpload(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRAlerts> alerts, std::string courseKey,
                    Hooks hooks);
    ~KVRRecordUpload() override;

    // Starts the chain with the MP4; false (files kept) when it cannot start or a chain still runs.
    // `ended`, when given, hears how a started chain ended (true: both files are up); it then takes the
    // place of the failure message.
    bool recordFileUpload(const std::string& mp4Path, const std::string& infoPath,
                          std::function<void(bool delivered)> ended = {});
    bool isBusy() const { return busy_; }
    // For the application's close: a chain that has not ended leaves its files where they are.
    void abandon();

    void contentUploaded(int64_t kind, const std::string& source, const std::vector<std::string>& files,
                         bool result) override;

    static std::string destination(const std::string& courseKey, const std::string& path);

private:
    enum class Step { Idle, Movie, Info };
    void recordInfoFileUpload();
    void failed(const std::string& why, bool tell);

    const std::shared_ptr<KVRRunLoop> runLoop_;
    const std::shared_ptr<KVRAlerts> alerts_;
    const std::string courseKey_;
    const Hooks hooks_;
    bool busy_ = false;
    Step step_ = Step::Idle;
    std::string mp4Path_, infoPath_;
    std::function<void(bool)> ended_;
    KVRRunLoop::TimerId infoTimer_ = 0;
};
