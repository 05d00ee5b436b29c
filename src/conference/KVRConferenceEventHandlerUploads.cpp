// The dispatcher's upload entry points and the routing of each job's result by its kind.
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRConferenceMainViewOps.h"
#include "platform/KVRThreadCheck.h"
#include "portal/KVRQuilloraLog.h"
#include "room/KVRConferenceShareFileList.h"
#include "room/KVRContentUploadResultDelegate.h"
#include "tools/KVRContentUploaderController.h"

namespace {
using Kind = KVRContentUploaderController::Kind;

// The uploader holds its delegate weakly; this forwarder lives exactly as long as the dispatcher.
struct UploadResults : KVRContentUploaderDelegate {
    // Both overrides pass their arguments to the dispatcher unchanged. The dispatcher's handlers
    // assert the main thread, so the uploader has to report on it.
    explicit UploadResults(KVRConferenceEventHandler& d) : dispatcher(d) {}
    void uploadContentFileResult(const std::string& source, bool result) override {
        dispatcher.uploadContentFileResult(source, result);
    }
    void uploadContentFileResultWithFileType(int64_t kind, const std::string& filename, bool result) override {
        dispatcher.uploadContentFileResultWithFileType(kind, filename, result);
    }
    KVRConferenceEventHandler& dispatcher;
};

// Copies the uploader's filenames in index order, from 0 to count()-1. The result is empty when
// the count is 0.
std::vector<std::string> uploadedFiles(const KVRContentUploaderController& up) {
    std::vector<std::string> files;
    for (size_t i = 0; i < up.count(); ++i) files.push_back(up.filename(i));
    return files;
}
}  // namespace

void KVRConferenceEventHandler::setContentUploaderFactory(ContentUploaderFactory factory) {
    uploaderFactory_ = std::move(factory);
}

void KVRConferenceEventHandler::setContentUploadResultDelegate(KVRContentUploadResultDelegate* delegate) {
    uploadResults_ = delegate;
}

void KVRConferenceEventHandler::setRecordingUploadResults(KVRContentUploadResultDelegate* delegate) {
    recordingUploads_ = delegate;
}

// Builds the uploader lazily on first use. If there is no factory, or the factory returns null,
// this returns null, and the next call tries again. Keeping the shared hook in
// uploaderResultsHook_ is what keeps the weakly held delegate alive.
std::shared_ptr<KVRContentUploaderController> KVRConferenceEventHandler::contentUploader() {
    if (!uploader_ && uploaderFactory_) {
        uploader_ = uploaderFactory_();
        if (uploader_) {
            auto hook = std::make_shared<UploadResults>(*this);
            uploader_->setDelegate(hook);
            uploaderResultsHook_ = hook;
        }
    }
    return uploader_;
}

// Window moving is turned off only after start reports success, and never while recording. Both
// result handlers turn it back on under the same recording check.
bool KVRConferenceEventHandler::startUpload(int64_t kind,
                                            const std::function<bool(KVRContentUploaderController&)>& start) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    auto up = contentUploader();
    if (!up) {
        KVRLog("upload of kind %lld: no uploader", static_cast<long long>(kind));
        return false;
    }
    // A refused start returns false without logging and without touching the window.
    if (!start(*up)) return false;
    if (delegateMainView_ && !isRecording()) delegateMainView_->enableMoveWindow(false);
    return true;
}

bool KVRConferenceEventHandler::uploadContentFile(const std::string& path) {
    // Plain documents always go up as Kind::Document, whatever the file is.
    const bool started = startUpload(Kind::Document, [&](KVRContentUploaderController& up) { return up.upload(path); });
    // The share-file log gets an entry only when the upload actually started.
    if (started && room_.shareFiles) room_.shareFiles->addLog(0, 0, path);
    return started;
}

void KVRConferenceEventHandler::setContentOpeners(std::function<void()> local, std::function<void()> server) {
    openLocalContent_ = std::move(local);
    openServerContent_ = std::move(server);
}

void KVRConferenceEventHandler::openLocalContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (openLocalContent_)
        openLocalContent_();
    else
        KVRLog("openLocalContent : no open panel in this front end");
}

void KVRConferenceEventHandler::openServerContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (openServerContent_)
        openServerContent_();
    else
        KVRLog("openServerContent : no library window in this front end");
}

// Files the board cannot show are rejected before any uploader is created.
bool KVRConferenceEventHandler::selectedServerContentFile(const std::string& path) {
    if (!KVRGlobalData::isSupportedDocumentFile(path)) {
        KVRLog("selectedServerContentFile : %s is not a document the board shows", path.c_str());
        return false;
    }
    return uploadContentFile(path);
}

// All typed uploads go through startUpload, so they share its window handling and its no-uploader
// check.
bool KVRConferenceEventHandler::uploadContentFileWithType(int64_t kind, const std::string& filename) {
    return startUpload(kind, [&](KVRContentUploaderController& up) { return up.upload(kind, filename); });
}

bool KVRConferenceEventHandler::uploadContentFileWithTypeEx(int64_t kind, const std::string& filename,
                                                            const std::string& destFilename) {
    return startUpload(kind, [&](KVRContentUploaderController& up) { return up.upload(kind, filename, destFilename); });
}

bool KVRConferenceEventHandler::uploadContentFilesWithTypeEx(int64_t kind, const std::vector<std::string>& filenames,
                                                             const std::string& destfolder) {
    return startUpload(kind, [&](KVRContentUploaderController& up) { return up.upload(kind, filenames, destfolder); });
}

// Moving is re-enabled before the early return, so it is restored even without a result delegate.
void KVRConferenceEventHandler::uploadContentFileResult(const std::string& filename, bool result) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateMainView_ && !isRecording()) delegateMainView_->enableMoveWindow(true);
    if (!uploadResults_) return;
    // A success is reported only while an uploader exists, because the file list is read from it.
    // A failure is reported without the list.
    if (!result)
        uploadResults_->documentUploadFailed(filename);
    else if (uploader_)
        uploadResults_->documentUploaded(filename, uploadedFiles(*uploader_));
}

void KVRConferenceEventHandler::uploadContentFileResultWithFileType(int64_t kind, const std::string& filename,
                                                                    bool result) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // Moving is re-enabled first, before routing on kind, so every branch below leaves the window
    // movable.
    if (delegateMainView_ && !isRecording()) delegateMainView_->enableMoveWindow(true);
    switch (kind) {
        case Kind::ChatLog:
            // The chat log is sent only on success, but the close from chat happens either way.
            if (result && quilloraLog_) quilloraLog_->sendChatLog(filename);
            if (delegateMainView_) delegateMainView_->AppCloseFromChat();
            return;
        case Kind::SharedFiles:
            // Same pattern as the chat log: the share log is sent on success, and the close always
            // follows.
            if (result && quilloraLog_) quilloraLog_->sendConferenceShareFileLog();
            if (delegateMainView_) delegateMainView_->AppCloseFromShareDocFiles();
            return;
        case Kind::Recording:
        case Kind::RecordingInfo:
            // The recording goes on with its information file and sends the VOD entry itself, titled by
            // its MP4 rather than by the information file.
            if (recordingUploads_)
                recordingUploads_->contentUploaded(kind, filename, {}, result);
            else
                KVRLog("upload of kind %lld: no recording awaits %s", static_cast<long long>(kind), filename.c_str());
            return;
        case Kind::PollPages:
            // The poll view hears the outcome first, and then control falls through, so the board
            // delegate also receives the same result.
            if (delegateEnqueteView_)
                delegateEnqueteView_->shareCompleted(result ? KVRContentShareResult::Uploaded
                                                            : KVRContentShareResult::Failed);
            [[fallthrough]];  // the board adds the pages
        default:
            // Any kind not handled above lands here. Without an uploader the file list is empty,
            // but the result is still reported.
            if (uploadResults_)
                uploadResults_->contentUploaded(
                    kind, filename, uploader_ ? uploadedFiles(*uploader_) : std::vector<std::string>{}, result);
    }
}
