/*
 * Drives a screen capture for the dispatcher. It first picks a capture method, from a test chooser
 * or the modal dialog. It then photographs the first display through a KVRScreenCapture made on
 * first use, and shows either a failure alert or the capture window. That window reports the
 * resulting path, or nothing, to the dispatcher's capturedScreen. The dispatcher is held weakly,
 * so each call into it first checks that it still exists.
 */
#include "video/ui/KVRScreenCaptureFlow.h"

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/KVRAlerts.h"
#include "platform/KVRScreenBackend.h"
#include "video/ui/KVRCaptureMethodController.h"
#include "video/ui/KVRCaptureScreenViewController.h"
#include "video/ui/KVRScreenCapture.h"

KVRScreenCaptureFlow::KVRScreenCaptureFlow(std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                                           std::shared_ptr<KVRScreenBackend> backend, std::shared_ptr<KVRAlerts> alerts,
                                           std::string folder, QWidget* dialogParent)
    : dispatcher_(std::move(dispatcher)), backend_(std::move(backend)), alerts_(std::move(alerts)),
      folder_(std::move(folder)), dialogParent_(dialogParent) {
    // With no dispatcher left at construction the flow stays unregistered; registration_ is
    // declared last, so it is released before the other members.
    if (auto d = dispatcher_.lock())
        registration_ = d->hold(&KVRConferenceEventHandler::setScreenCaptureDelegate, this);
}

KVRScreenCaptureFlow::~KVRScreenCaptureFlow() {}

std::optional<int64_t> KVRScreenCaptureFlow::chooseCaptureMethod() {
    if (chooser_) return chooser_();
    KVRCaptureMethodController dialog(dialogParent_);
    dialog.start();
    if (dialog.wasCancelled()) return std::nullopt;
    return dialog.getCaptureType();
}

void KVRScreenCaptureFlow::photographForSelection() {
    // The displays are listed once, on the first capture.
    if (!screenCapture_) screenCapture_ = std::make_unique<KVRScreenCapture>(backend_);
    QPointer<KVRScreenCaptureFlow> self(this);
    // Display 0 is the first listed one; the QPointer turns null if the flow is destroyed before
    // the photograph arrives, and the result is then dropped.
    screenCapture_->capture(0, [self](std::optional<QImage> image) {
        if (self) self->showPhotograph(image);
    });
}

void KVRScreenCaptureFlow::showPhotograph(const std::optional<QImage>& image) {
    // A missing result and an empty image both end in the alert, and no window is made.
    if (!image || image->isNull()) {
        if (alerts_) alerts_->showAlert(KVRStrings::text("IDS_SCRCAP_FAIL"), {"OK"}, KVRAlerts::Warning);
        return;
    }
    if (!captureScreenViewController_) {
        captureScreenViewController_ = std::make_unique<KVRCaptureScreenViewController>(
            folder_, [dispatcher = dispatcher_](const std::optional<std::string>& path) {
                if (auto d = dispatcher.lock()) d->capturedScreen(path);
            });
    }
    captureScreenViewController_->showImage(*image);
}

void KVRScreenCaptureFlow::closeCaptureWindow() {
    if (captureScreenViewController_) captureScreenViewController_->close();
}
