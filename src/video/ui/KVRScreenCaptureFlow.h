#pragma once
// The windows of a screen capture to the board, for the dispatcher: the method dialog, the display's
// photograph (or an alert that there is none) and the full-screen selection, whose file goes back to
// the dispatcher's capturedScreen. Registers itself with the dispatcher while it lives; main thread.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "room/KVRDelegateRegistration.h"
#include "video/KVRScreenCaptureDelegate.h"

class KVRAlerts;
class KVRCaptureScreenViewController;
class KVRConferenceEventHandler;
class KVRScreenBackend;
class KVRScreenCapture;
class QWidget;

class KVRScreenCaptureFlow : public QObject, public KVRScreenCaptureDelegate {
    Q_OBJECT
public:
    using MethodChooser = std::function<std::optional<int64_t>()>;

    // `folder` (ending in '/'): the private temporary folder the capture files go to.
    KVRScreenCaptureFlow(std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                         std::shared_ptr<KVRScreenBackend> backend, std::shared_ptr<KVRAlerts> alerts,
                         std::string folder, QWidget* dialogParent = nullptr);
    ~KVRScreenCaptureFlow() override;

    // In place of the modal dialog (tests).
    void setMethodChooser(MethodChooser chooser) { chooser_ = std::move(chooser); }
    // The capture window, once a photograph was shown.
    KVRCaptureScreenViewController* captureWindow() const { return captureScreenViewController_.get(); }

    std::optional<int64_t> chooseCaptureMethod() override;
    void photographForSelection() override;
    void closeCaptureWindow() override;

private:
    void showPhotograph(const std::optional<QImage>& image);

    std::weak_ptr<KVRConferenceEventHandler> dispatcher_;
    std::shared_ptr<KVRScreenBackend> backend_;
    std::shared_ptr<KVRAlerts> alerts_;
    std::string folder_;
    QPointer<QWidget> dialogParent_;
    MethodChooser chooser_;
    std::unique_ptr<KVRScreenCapture> screenCapture_;
    std::unique_ptr<KVRCaptureScreenViewController> captureScreenViewController_;
    KVRDelegateRegistration registration_;
};
