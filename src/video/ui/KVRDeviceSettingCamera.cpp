/*
 * Provides camera settings with a live preview: a preview label plus camera, resolution and
 * frame-rate lists, filled from the camera device. Picking a camera refills the resolutions and
 * restarts the preview when the widget is shown or already previewing. Frames arrive on the
 * back-end's thread in frameArrived; each is copied under a mutex, and at most one queued call at
 * a time paints the latest copy on the GUI thread. Showing the widget starts the preview, hiding
 * it stops it, and saveConfig stops it and writes the chosen camera, size and rate to the device.
 */
#include "video/ui/KVRDeviceSettingCamera.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRVideoImage.h"
#include "video/ui/KVRCameraChoiceLists.h"

namespace {
QString tr_(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

KVRDeviceSettingCamera::KVRDeviceSettingCamera(std::shared_ptr<KVRCameraDevice> device,
                                               std::shared_ptr<KVRCameraBackend> backend, QWidget* parent)
    : QWidget(parent), device_(std::move(device)), backend_(std::move(backend)) {
    textFieldDevice = new QLabel(tr_("IDS_STEP_DEVICE"), this);
    textFieldResolution = new QLabel(tr_("IDS_RESOLUTION"), this);
    textFieldFrame = new QLabel(tr_("IDS_FRAME"), this);
    comboBoxCamera = new QComboBox(this);
    comboBoxResolution = new QComboBox(this);
    comboBoxFrame = new QComboBox(this);
    previewView = new QLabel(this);
    previewView->setObjectName(QStringLiteral("cameraPreview"));
    previewView->setFixedSize(kPreviewWidth, kPreviewHeight);
    previewView->setAlignment(Qt::AlignCenter);
    previewView->setStyleSheet(QStringLiteral("background: black; color: white"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(previewView, 0, 0, 1, 2, Qt::AlignHCenter);
    grid->addWidget(textFieldDevice, 1, 0);
    grid->addWidget(comboBoxCamera, 1, 1);
    grid->addWidget(textFieldResolution, 2, 0);
    grid->addWidget(comboBoxResolution, 2, 1);
    grid->addWidget(textFieldFrame, 3, 0);
    grid->addWidget(comboBoxFrame, 3, 1);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);

    initVideo();
    connect(comboBoxCamera, &QComboBox::activated, this, [this](int index) { deviceSelected(index); });
}

KVRDeviceSettingCamera::~KVRDeviceSettingCamera() { stopCapture(); }

void KVRDeviceSettingCamera::initVideo() {
    comboBoxCamera->clear();
    // The frame-rate list is filled even when there is no camera, using a rate of 0 when there is
    // no device.
    KVRCameraChoiceLists::fillFrames(comboBoxFrame, device_ ? device_->camFPS() : 0);
    if (!device_ || device_->count() == 0) {
        comboBoxCamera->setEnabled(false);
        comboBoxResolution->setEnabled(false);
        previewView->setText(tr_("IDS_NO_CAMERA"));
        return;
    }
    for (size_t i = 0; i < device_->count(); ++i)
        comboBoxCamera->addItem(QString::fromStdString(device_->getAt(static_cast<int64_t>(i))->name()));
    const int64_t cam = device_->camIndex();
    // A stored camera index outside the list falls back to the first camera.
    comboBoxCamera->setCurrentIndex(cam >= 0 && cam < comboBoxCamera->count() ? static_cast<int>(cam) : 0);
    showCameraResoulition();
}

void KVRDeviceSettingCamera::showCameraResoulition() {
    comboBoxResolution->clear();
    auto info = device_ ? device_->getAt(comboBoxCamera->currentIndex()) : std::nullopt;
    if (!info) return;
    KVRCameraChoiceLists::fillResolutions(comboBoxResolution, *info, device_->camWidth(), device_->camHeight());
}

void KVRDeviceSettingCamera::start() {
    if (!device_ || comboBoxCamera->currentIndex() < 0) return;
    startCapture(comboBoxCamera->currentIndex(), kPreviewWidth, kPreviewHeight);
}

void KVRDeviceSettingCamera::stop() { stopCapture(); }

void KVRDeviceSettingCamera::deviceSelected(int index) {
    if (index < 0) return;
    showCameraResoulition();
    // The preview restarts only if the widget is visible or a preview was already running, so
    // picking a camera on a hidden widget does not open it.
    if (isVisible() || previewRunning_) startCapture(index, kPreviewWidth, kPreviewHeight);
}

bool KVRDeviceSettingCamera::startCapture(int index, int width, int height) {
    // Any running capture stops first, so only one back-end capture exists at a time.
    stopCapture();
    if (!backend_) return false;
    // The back-end calls back on its own thread until stop(); stopCapture(), which the destructor runs
    // too, stops it before this object goes away.
    const bool ok = backend_->start(index, width, height, [this](KVRCameraFrame frame) { frameArrived(frame); });
    if (!ok) {
        const std::string why = backend_->lastError();
        KVRLog("camera preview: cannot open camera %d: %s", index, why.c_str());
        std::string message = KVRStrings::text("IDS_CAMERA_OPEN_FAILED");
        if (!why.empty()) message += "\n" + why;
        // The text is already looked up; the alert leaves a text that is no key as it is.
        KVRGlobalData::messageBox(nullptr, message, std::string("IDS_OK"), std::nullopt, std::nullopt,
                                  KVRAlerts::Warning);
        return false;
    }
    previewRunning_ = true;
    return true;
}

void KVRDeviceSettingCamera::stopCapture() {
    // The back-end is told to stop only when a preview is running; the flag is cleared in every
    // case.
    if (backend_ && previewRunning_) backend_->stop();
    previewRunning_ = false;
}

void KVRDeviceSettingCamera::saveConfig() {
    stopCapture();
    if (!device_ || comboBoxCamera->currentIndex() < 0 || device_->count() == 0) return;
    // 160×120 is used when selectedSize leaves these values unchanged, and 5 fps when the frame
    // list has no data.
    int64_t width = 160, height = 120;
    KVRCameraChoiceLists::selectedSize(comboBoxResolution, width, height);
    const int64_t fps = comboBoxFrame->currentData().isValid() ? comboBoxFrame->currentData().toInt() : 5;
    device_->setInfo(comboBoxCamera->currentIndex(), width, height, fps);
    // Once saved, showing the widget again does not restart the preview.
    saved_ = true;
}

QImage KVRDeviceSettingCamera::previewImage() const {
    std::lock_guard lock(frameMutex_);
    return pendingFrame_;
}

void KVRDeviceSettingCamera::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!previewRunning_ && !saved_) start();
}

void KVRDeviceSettingCamera::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopCapture();
}

void KVRDeviceSettingCamera::frameArrived(const KVRCameraFrame& frame) {
    if (!frame.isUsable()) return;
    // Copied out of the camera's buffer: the back-end reuses it for the next frame.
    QImage image(frame.baseAddress(), frame.width, frame.height, frame.bytesPerRow, QImage::Format_RGB888);
    {
        std::lock_guard lock(frameMutex_);
        pendingFrame_ = image.copy();
    }
    // One queued repaint at a time: a slow GUI thread skips frames instead of piling them up.
    if (!updateQueued_.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { showPendingFrame(); }, Qt::QueuedConnection);
}

void KVRDeviceSettingCamera::showPendingFrame() {
    // The flag is cleared before the frame is read, so a frame that arrives while this one paints
    // queues one more call.
    updateQueued_ = false;
    QImage image = previewImage();
    if (image.isNull()) return;
    previewView->setPixmap(
        QPixmap::fromImage(image.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ++framesShown_;
}
