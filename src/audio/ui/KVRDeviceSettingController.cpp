/*
 * Builds the application-modal device check dialog: a tab widget holding the given camera page (or
 * an empty one) and an audio page made here, with a "do not show next time" box and a close button
 * below. The close button, Escape and the title bar's close all end in buttonClick("close"), which
 * stores the box's state, saves both pages, stops the audio play-through and ends exec(). The
 * closed_ flag makes that save run once per runModal() call.
 */
#include "audio/ui/KVRDeviceSettingController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "audio/KVRSoundCardDevice.h"
#include "audio/ui/KVRDeviceSettingAudio.h"
#include "platform/qt/KVRQtAlerts.h"
#include "video/ui/KVRDeviceSettingCamera.h"

namespace {
QString tr_(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

KVRDeviceSettingController::KVRDeviceSettingController(std::shared_ptr<KVRSoundCardDevice> device, QWidget* cameraPage,
                                                       QWidget* parent)
    : QDialog(parent), device_(std::move(device)), deviceSettingCamera(cameraPage) {
    setObjectName(QStringLiteral("DeviceSettingController"));
    setWindowTitle(tr_("IDS_DEVICE_CHECK"));
    setWindowModality(Qt::ApplicationModal);

    tabView_ = new QTabWidget(this);
    // addTab below reparents this widget to the tab widget, so the dialog deletes it with itself.
    if (!deviceSettingCamera) deviceSettingCamera = new QWidget;  // no camera to set
    tabViewCamera = deviceSettingCamera;
    // Created without a parent; addTab gives ownership to the tab widget, so it lives exactly as
    // long as the dialog.
    deviceSettingAudio = new KVRDeviceSettingAudio(device_);
    tabViewAudio = deviceSettingAudio;
    tabView_->addTab(tabViewCamera, tr_("IDS_CAMERA"));
    tabView_->addTab(tabViewAudio, tr_("IDS_AUDIO"));

    notShowButton = new QCheckBox(tr_("IDS_NEXT_NOT_RUN"), this);
    notShowButton->setObjectName(QStringLiteral("notshow"));
    notShowButton->setChecked(false);
    closeButton = new QPushButton(tr_("IDS_CLOSE"), this);
    closeButton->setObjectName(QStringLiteral("close"));
    closeButton->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(notShowButton);
    bottom->addStretch(1);
    bottom->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabView_, 1);
    layout->addLayout(bottom);
    resize(480, 320);

    connect(closeButton, &QPushButton::clicked, this, [this] { buttonClick(QStringLiteral("close")); });
    connect(notShowButton, &QCheckBox::toggled, this, [this] { buttonClick(QStringLiteral("notshow")); });
}

KVRDeviceSettingController::~KVRDeviceSettingController() = default;

void KVRDeviceSettingController::runModal() {
    // Cleared on each run so a dialog shown again can save again.
    closed_ = false;
    exec();
}

void KVRDeviceSettingController::buttonClick(const QString& identifier) {
    // Toggling the box changes nothing yet; isChecked() is read only when the dialog closes.
    if (identifier == QLatin1String("notshow")) return;  // its state is taken on close
    // Any other identifier, or a second close in the same run, does nothing, so saving and
    // stopping happen once.
    if (identifier != QLatin1String("close") || closed_) return;
    closed_ = true;
    if (device_) device_->setNotShowDeviceSetting(notShowButton->isChecked());
    // Only called when the page's meta-object declares saveConfig() as a slot or invokable; a
    // plain QWidget has none and is skipped. DirectConnection runs it now, before the dialog ends.
    if (deviceSettingCamera && deviceSettingCamera->metaObject()->indexOfMethod("saveConfig()") >= 0)
        QMetaObject::invokeMethod(deviceSettingCamera, "saveConfig", Qt::DirectConnection);
    deviceSettingAudio->saveConfig();
    // The play-through monitor lives only while the dialog is open.
    deviceSettingAudio->stop();
    // Ends the event loop started by exec(), so runModal() returns.
    done(QDialog::Accepted);
}

void KVRDeviceSettingController::reject() {
    // Escape or the title bar's close: the user's choices are kept as on the close button.
    buttonClick(QStringLiteral("close"));
}

bool KVRDeviceSettingController::runAtStartUp(std::shared_ptr<KVRSoundCardDevice> device,
                                              std::shared_ptr<KVRCameraDevice> camera,
                                              std::shared_ptr<KVRCameraBackend> cameraBackend) {
    const bool interactive = KVRQtAlerts::hasInteractiveDisplay();
    if (!shouldShowAtStartUp(device.get(), interactive)) {
        if (!interactive) KVRLog("Device check skipped : no interactive display");
        return false;
    }
    // The camera page has no parent yet; the dialog takes it over through addTab. exec() in
    // runModal blocks until the dialog is closed.
    KVRDeviceSettingController dialog(std::move(device),
                                      new KVRDeviceSettingCamera(std::move(camera), std::move(cameraBackend)));
    dialog.runModal();
    return true;
}

bool KVRDeviceSettingController::shouldShowAtStartUp(const KVRSoundCardDevice* device, bool interactiveDisplay) {
    // Nobody could close a modal dialog without a display; it would hold the join for ever.
    if (!interactiveDisplay) return false;
    // A null device still shows the dialog; only a device whose not-show flag is set suppresses
    // it.
    return !(device && device->isNotShowDeviceSetting());
}
