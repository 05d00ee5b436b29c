#pragma once
// The lecture recording's state and files: starts the voice recorder and the movie together from one
// origin, names every file of the recording, and stops both. Main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/KVRClock.h"
#include "record/KVRRecordFileNames.h"

class ADRecorder;
class KVRAudioRecoder;
class KVRScreenFrameSource;
class KVRRecordingJournal;

class KVRScreenRecorder {
public:
    struct Setup {
        std::string tempFolder;          // private, ends with a separator
        std::string courseKey;           // CIK
        std::string userID;              // UID
        std::optional<int64_t> quality;  // RQT
        KVRWallClock wallClock = kvrSystemClock();
        KVRSteadyClock steadyClock = kvrSteadyClock();
        std::string server;  // SIP, for the journal
        std::string title;   // RNM, for the journal
    };

    KVRScreenRecorder(std::shared_ptr<KVRAudioRecoder> voices, std::shared_ptr<KVRScreenFrameSource> screen,
                      Setup setup);
    ~KVRScreenRecorder();

    // 1280 × 720, letterboxed, at the quality's bit rate, with the voice mix as AAC. False when already
    // recording or when the movie cannot be made (the voices are then stopped and mixed, and reset).
    bool startOndemandRecord();
    // The window's size (even) as it is now, constant quality; the sound goes in at the merge.
    bool startRecord(const std::string& path);
    // Stops voices, then picture; the merge takes the files from here.
    void stopRecord();

    bool isRecording() const;
    bool isOndemandFile() const { return _isNeedMP4Convert; }
    // Seconds of the last recording, taken at its stop.
    double recordedDuration() const { return recordTime_; }
    // Called on the encoder's thread when the movie cannot be written; the owner shows it and stops.
    void setFailureHandler(std::function<void(const std::string&)> handler);

    const std::string& getFileName() const { return names_.final; }
    const std::string& getFileNameAudio() const { return names_.audio; }
    const std::string& getFileNameSave() const { return names_.captured; }
    const std::string& getInfoFileName() const { return names_.info; }
    const std::string& getMP4FileName() const { return names_.mp4; }

private:
    bool start(bool onDemand, const std::string& chosenPath);

    const std::shared_ptr<KVRAudioRecoder> voices_;
    const std::shared_ptr<KVRScreenFrameSource> screen_;
    const Setup setup_;
    std::shared_ptr<ADRecorder> screenRecorder;
    KVRRecordFileNames::Names names_;
    // Held from a start until the next one: a client that dies leaves it unheld for the next start.
    std::unique_ptr<KVRRecordingJournal> journal_;
    bool _isNeedMP4Convert = false;
    double recordTime_ = 0;
    std::function<void(const std::string&)> onFailure_;
};
