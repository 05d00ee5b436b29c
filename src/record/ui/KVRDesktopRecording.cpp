/*
 * Builds and connects the desktop client's recording objects. These are a screen recorder fed by
 * the window-grab source and the platform's voice recorder, an uploader whose hooks go to the
 * dispatcher and the portal log, and a merge controller that hands each merged MP4 to the
 * uploader. The lecture recording and the recovery of interrupted recordings are built on these,
 * and the uploader and lecture recording are registered with the dispatcher through hold. A 250 ms
 * timer waits for the room to start and then runs the recovery once. The destructor takes things
 * down in an order that lets a running merge finish.
 */
#include "record/ui/KVRDesktopRecording.h"

#include <QFileDialog>
#include <QStandardPaths>

#include "app/KVRConferenceTime.h"
#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "app/KVRUserFolders.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/ui/KVRMainWindow.h"
#include "portal/KVRQuilloraLog.h"
#include "record/KVRFileMergeViewController.h"
#include "record/KVRLectureRecording.h"
#include "record/KVRODRecordInfoMaker.h"
#include "record/KVRRecordUpload.h"
#include "record/KVRRecordingRecovery.h"
#include "record/KVRScreenRecorder.h"
#include "record/ui/KVRFileMergeWindow.h"
#include "record/ui/KVRWindowGrabSource.h"
#include "room/KVRCurrentConferenceInfo.h"

KVRDesktopRecording::KVRDesktopRecording(const KVRRoomObjects& room, const KVRClientPlatform& devices,
                                         KVRMainWindow* window, std::shared_ptr<const KVRWindowStack> windows)
    : dispatcher_(room.dispatcher), mergeWindow_(std::make_unique<KVRFileMergeWindow>()),
      screen_(std::make_shared<KVRWindowGrabSource>(window, std::move(windows))) {
    // Without a dispatcher, voice recorder or run loop, the constructor stops here. Only the merge
    // window and the grab source exist then, and the destructor's null checks cover the rest.
    if (!dispatcher_ || !devices.audioRecorder || !devices.runLoop) return;
    const auto config = room.room.config;
    KVRScreenRecorder::Setup setup;
    // Without a safe private folder nothing is recorded.
    setup.tempFolder = KVRUserFolders::dataFolder("recordings").value_or(std::string());
    if (config) {
        setup.courseKey = config->stringValue("CIK").value_or("");
        setup.userID = config->stringValue("UID").value_or("");
        setup.server = config->stringValue("SIP").value_or("");
        setup.title = config->stringValue("RNM").value_or("");
        // The quality is read as an integer only when RQT is present, and otherwise stays empty.
        if (config->stringValue("RQT")) setup.quality = config->integerValue("RQT");
    }
    auto recorder = std::make_shared<KVRScreenRecorder>(devices.audioRecorder, screen_, setup);
    KVRRecordUpload::Hooks uploadHooks;
    // Weak pointers keep the hooks from holding the dispatcher alive; once it is gone, an upload
    // returns false and the calls are skipped.
    std::weak_ptr<KVRConferenceEventHandler> uploads = dispatcher_;
    uploadHooks.upload = [uploads](int64_t kind, const std::string& file, const std::string& destination) {
        auto d = uploads.lock();
        return d && d->uploadContentFileWithTypeEx(kind, file, destination);
    };
    uploadHooks.sendVODLog = [log = room.portalLog](const std::string& title) {
        if (log) log->sendVODLog(title);
    };
    uploadHooks.makeInfo = [](const std::string& movie, const std::string& info) {
        return KVRODRecordInfoMaker().make(movie, info);
    };
    upload_ = std::make_unique<KVRRecordUpload>(devices.runLoop, devices.alerts, setup.courseKey, uploadHooks);
    uploadsRegistration_ = dispatcher_->hold(&KVRConferenceEventHandler::setRecordingUploadResults, upload_.get());
    auto merge =
        std::make_shared<KVRFileMergeViewController>(devices.runLoop, devices.audioRecorder, devices.alerts,
                                                     [upload = upload_.get(), recorder](const std::string& mp4) {
                                                         upload->recordFileUpload(mp4, recorder->getInfoFileName());
                                                     });
    merge->setView(mergeWindow_.get());

    KVRLectureRecording::Hooks hooks;
    const auto state = room.room.state;
    const auto time = room.room.time;
    std::weak_ptr<KVRConferenceEventHandler> dispatcher = dispatcher_;
    // A missing state or time object answers false.
    hooks.mayRecordOnDemand = [state] { return state && state->isHasOnDemandRecordPermission(); };
    hooks.isLectureTime = [time] { return time && time->isLectureTime(); };
    hooks.startedAutoRecord = [dispatcher] {
        if (auto d = dispatcher.lock()) d->startedAutoRecord();
    };
    hooks.setRecordControlStatus = [dispatcher] {
        if (auto d = dispatcher.lock()) d->setRecordControlStatus();
    };
    hooks.isUploading = [upload = upload_.get()] { return upload->isBusy(); };
    hooks.enableMoveWindow = [window](bool enable) { window->enableMoveWindow(enable); };
    hooks.chooseSavePath = [window](const std::string& name) -> std::optional<std::string> {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        const QString path =
            QFileDialog::getSaveFileName(window, QString::fromStdString(KVRStrings::text("IDS_RECORD_START")),
                                         folder + "/" + QString::fromStdString(name), "Movie (*.mov)");
        // The dialog returns an empty path when cancelled, and that becomes nullopt.
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
    recording_ = std::make_unique<KVRLectureRecording>(devices.runLoop, recorder, merge, devices.alerts, hooks);
    recorderRegistration_ = dispatcher_->hold(&KVRConferenceEventHandler::setScreenRecorder, recording_.get());

    KVRRecordingRecovery::Hooks recover;
    // The setup is copied into the lambda. An upload is allowed only when this session knows its
    // server and the server, course and user all match the entry's.
    recover.mayUpload = [setup](const KVRRecordingRecovery::Entry& e) {
        return !setup.server.empty() && e.server == setup.server && e.courseKey == setup.courseKey &&
               e.userID == setup.userID;
    };
    recover.upload = [upload = upload_.get()](const std::string& mp4, const std::string& info,
                                              std::function<void(bool)> ended) {
        return upload->recordFileUpload(mp4, info, std::move(ended));
    };
    recover.chooseSavePath = [window](const std::string& name) -> std::optional<std::string> {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        const QString path =
            QFileDialog::getSaveFileName(window, QString::fromStdString(KVRStrings::text("IDS_REC_INTERRUPTED_SAVE")),
                                         folder + "/" + QString::fromStdString(name), "Movie (*.mp4 *.mov)");
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
    // The recovery searches the same folder the screen recorder writes to.
    recovery_ = std::make_unique<KVRRecordingRecovery>(devices.runLoop, devices.alerts, setup.tempFolder, recover);
    recovery_->setView(mergeWindow_.get());
    // The upload needs the room's servers: the question comes once the room has started.
    roomStartWatch_ = std::make_unique<QTimer>();
    // Runs only once the dispatcher reports the room started. The timer is stopped before run, so
    // the recovery runs once.
    QObject::connect(roomStartWatch_.get(), &QTimer::timeout, roomStartWatch_.get(), [this] {
        if (!dispatcher_ || !dispatcher_->isStarted()) return;
        roomStartWatch_->stop();
        recovery_->run();
    });
    roomStartWatch_->start(250);
}

KVRDesktopRecording::~KVRDesktopRecording() {
    // The timer goes first, so its callback cannot reach a recovery being destroyed. The recovery
    // goes next, before the upload it calls.
    roomStartWatch_.reset();
    recovery_.reset();
    // The dispatcher stops asking the recorder before the recording winds down.
    recorderRegistration_.reset();
    if (recording_) {
        if (recording_->isRecording()) recording_->stopRecord();
        // The wait is bounded by kCloseWait.
        recording_->waitForMerge(KVRFileMergeViewController::kCloseWait);
    }
    // The upload needs the main loop, which has ended: its files stay, and the log says where.
    if (upload_) upload_->abandon();
}
