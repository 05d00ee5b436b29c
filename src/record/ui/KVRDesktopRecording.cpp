#include "record/ui/KVRDesktopRecording.h"

#include <QFileDialog>
#include <QStandardPaths>

#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "app/KVRConferenceTime.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRCurrentConferenceInfo.h"
#include "conference/ui/KVRMainWindow.h"
#include "record/KVRFileMergeViewController.h"
#include "record/KVRLectureRecording.h"
#include "record/KVRScreenRecorder.h"
#include "record/ui/KVRFileMergeWindow.h"
#include "record/ui/KVRQtScreenBackend.h"

KVRDesktopRecording::KVRDesktopRecording(const KVRRoomObjects& room, const KVRClientDevices& devices,
                                         KVRMainWindow* window)
    : dispatcher_(room.dispatcher), mergeWindow_(std::make_unique<KVRFileMergeWindow>()),
      screen_(std::make_shared<KVRQtScreenBackend>(window)) {
    if (!dispatcher_ || !devices.audioRecorder || !devices.runLoop) return;
    const auto config = room.room.config;
    KVRScreenRecorder::Setup setup;
    setup.tempFolder = KVRGlobalData::getLocalDocumentTempFolder().value_or(std::string());
    if (config) {
        setup.courseKey = config->stringValue("CIK").value_or("");
        setup.userID = config->stringValue("UID").value_or("");
        if (config->stringValue("RQT")) setup.quality = config->integerValue("RQT");
    }
    auto recorder = std::make_shared<KVRScreenRecorder>(devices.audioRecorder, screen_, setup);
    auto merge = std::make_shared<KVRFileMergeViewController>(
        devices.runLoop, devices.audioRecorder, devices.alerts, [](const std::string& mp4) {
            // The file server client is not in this client yet: nothing is uploaded or logged as such.
            KVRLog("recording : no file server client; %s stays in the temporary folder", mp4.c_str());
        });
    merge->setView(mergeWindow_.get());

    KVRLectureRecording::Hooks hooks;
    const auto state = room.room.state;
    const auto time = room.room.time;
    std::weak_ptr<KVRConferenceEventHandler> dispatcher = dispatcher_;
    hooks.mayRecordOnDemand = [state] { return state && state->isHasOnDemandRecordPermission(); };
    hooks.isLectureTime = [time] { return time && time->isLectureTime(); };
    hooks.startedAutoRecord = [dispatcher] {
        if (auto d = dispatcher.lock()) d->startedAutoRecord();
    };
    hooks.setRecordControlStatus = [dispatcher] {
        if (auto d = dispatcher.lock()) d->setRecordControlStatus();
    };
    hooks.enableMoveWindow = [window](bool enable) { window->enableMoveWindow(enable); };
    hooks.chooseSavePath = [window](const std::string& name) -> std::optional<std::string> {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        const QString path =
            QFileDialog::getSaveFileName(window, QString::fromStdString(KVRStrings::text("IDS_RECORD_START")),
                                         folder + "/" + QString::fromStdString(name), "Movie (*.mov)");
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
    recording_ = std::make_unique<KVRLectureRecording>(devices.runLoop, recorder, merge, devices.alerts, hooks);
    dispatcher_->setScreenRecorder(recording_.get());
}

KVRDesktopRecording::~KVRDesktopRecording() {
    if (dispatcher_) dispatcher_->setScreenRecorder(nullptr);
    if (recording_) {
        if (recording_->isRecording()) recording_->stopRecord();
        recording_->waitForMerge(KVRFileMergeViewController::kCloseWait);
    }
}
