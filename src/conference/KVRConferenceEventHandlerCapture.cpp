// The dispatcher's screen capture to the board: method, photograph and selection through the capture
// delegate, then the picture's upload.
#include "app/KVRLog.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/KVRThreadCheck.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "tools/KVRContentUploaderController.h"
#include "video/KVRScreenCaptureDelegate.h"

// Null leaves capture unavailable: captureScreenToBoard then only logs, and capturedScreen skips
// closing the capture window.
void KVRConferenceEventHandler::setScreenCaptureDelegate(KVRScreenCaptureDelegate* capture) {
    captureScreenViewController_ = capture;
}

// An empty optional from chooseCaptureMethod ends the capture before anything is photographed. The
// stored choice is read later by capturedScreen, so it has to be set before photographForSelection
// is called.
void KVRConferenceEventHandler::captureScreenToBoard() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (!captureScreenViewController_) {
        KVRLog("screen capture: no capture window in this client");
        return;
    }
    const auto method = captureScreenViewController_->chooseCaptureMethod();
    if (!method) return;
    // Only 1 is kept as 1; any other method is stored as 0. For example, method 2 becomes 0, so
    // the picture is later uploaded as ScreenCapturePaste.
    _captureScreenMethod = *method == 1 ? 1 : 0;
    captureScreenViewController_->photographForSelection();
}

void KVRConferenceEventHandler::capturedScreen(const std::optional<std::string>& path) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // The window is closed before the path is checked, so it also closes when no picture was
    // written.
    if (captureScreenViewController_) captureScreenViewController_->closeCaptureWindow();
    if (!path) {
        KVRLog("screen capture: no picture was written; nothing is uploaded");
        return;
    }
    using Kind = KVRContentUploaderController::Kind;
    // The kind is chosen from the method stored by captureScreenToBoard: 1 gives
    // ScreenCapturePage, and 0 gives ScreenCapturePaste.
    const int64_t kind = _captureScreenMethod == 1 ? Kind::ScreenCapturePage : Kind::ScreenCapturePaste;
    // A refused upload is only logged. The capture window is already closed at this point.
    if (!uploadContentFileWithType(kind, *path))
        KVRLog("screen capture: %s was not uploaded (another upload is under way or there is no uploader)",
               path->c_str());
}

bool KVRConferenceEventHandler::shareWebPageContent(const std::string& title, const std::string& filename) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // Board mode for everyone; the flag bits above the mode stay as they are.
    if (const auto& info = room_.state) {
        const int64_t mode = info->getConfMode();
        // Only the low four bits are cleared. For example, mode 0x35 becomes 0x30, while mode 0x30
        // makes no call at all.
        if ((mode & 0xF) != 0) setConferenceMode(mode & ~int64_t{0xF});
    }
    // The title is stored before the upload starts, and it stays stored even if the upload is
    // refused.
    sharedWebPageTitle_ = title;
    if (uploadContentFileWithType(KVRContentUploaderController::Kind::WebPageSnapshot, filename)) return true;
    KVRLog("web snapshot: %s was not uploaded (another upload is under way or there is no uploader)", filename.c_str());
    return false;
}
