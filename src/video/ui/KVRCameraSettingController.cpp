/*
 * A modal dialog that lists the device's cameras, their capture formats and the frame rates, and
 * on OK writes the choice back through setInfo. initDevice fills all three combos from the
 * device's current settings. Picking another camera refills only the format list. cancelled_ is
 * set by Cancel and by any rejection, so start reports success only for a run that ended through
 * OK.
 */
#include "video/ui/KVRCameraSettingController.h"

#include <QComboBox>
#include <algorithm>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/KVRStrings.h"
#include "video/KVRCameraDevice.h"
#include "video/ui/KVRCameraChoiceLists.h"

namespace {
QString tr_(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

KVRCameraSettingController::KVRCameraSettingController(std::shared_ptr<KVRCameraDevice> device, QWidget* parent)
    : QDialog(parent), device_(std::move(device)) {
    setObjectName(QStringLiteral("CameraSetting"));
    setWindowTitle(tr_("IDS_CAMERA_SET"));
    setModal(true);
    comboBoxCamera = new QComboBox(this);
    comboBoxResolution = new QComboBox(this);
    comboBoxFrame = new QComboBox(this);
    buttonOK = new QPushButton(tr_("IDS_OK"), this);
    buttonOK->setObjectName(QStringLiteral("OK"));
    buttonOK->setDefault(true);
    buttonCancel = new QPushButton(tr_("IDS_CANCEL"), this);
    buttonCancel->setObjectName(QStringLiteral("cancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr_("IDS_CAMERA_DEVICE"), this), 0, 0);
    grid->addWidget(comboBoxCamera, 0, 1);
    grid->addWidget(new QLabel(tr_("IDS_RESOLUTION"), this), 1, 0);
    grid->addWidget(comboBoxResolution, 1, 1);
    grid->addWidget(new QLabel(tr_("IDS_FRAME"), this), 2, 0);
    grid->addWidget(comboBoxFrame, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(buttonCancel);
    buttons->addWidget(buttonOK);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // Wide enough for its title and for the longest camera names.
    setMinimumWidth(std::max(360, fontMetrics().horizontalAdvance(windowTitle()) + 160));

    // Filled once here so the dialog has content even before start; start fills it again for each
    // run.
    initDevice();
    // activated is emitted only for a choice the user makes, not for the setCurrentIndex call in
    // initDevice, so filling the lists does not trigger this handler.
    connect(comboBoxCamera, &QComboBox::activated, this, [this](int index) { deviceSelected(index); });
    connect(buttonOK, &QPushButton::clicked, this, [this] {
        // Saved before accept so the device already holds the new settings when exec returns.
        saveConfig();
        accept();
    });
    connect(buttonCancel, &QPushButton::clicked, this, [this] { cancel(); });
    // The window's close button and Escape cancel too.
    connect(this, &QDialog::rejected, this, [this] { cancelled_ = true; });
}

bool KVRCameraSettingController::start() {
    // Reset because the same dialog can be run again after an earlier run left the flag set.
    cancelled_ = false;
    initDevice();
    return exec() == QDialog::Accepted && !cancelled_;
}

void KVRCameraSettingController::initDevice() {
    comboBoxCamera->clear();
    // The rate list is filled even without a device; 0 lies outside 1..30, so 5 fps is selected.
    KVRCameraChoiceLists::fillFrames(comboBoxFrame, device_ ? device_->camFPS() : 0);
    // The camera and format lists stay empty, so saveConfig sees index −1 and stores nothing.
    if (!device_ || device_->count() == 0) {
        comboBoxResolution->clear();
        return;
    }
    for (size_t i = 0; i < device_->count(); ++i)
        comboBoxCamera->addItem(QString::fromStdString(device_->getAt(static_cast<int64_t>(i))->name()));
    // An unset or vanished camera shows as the one the capture uses: the first.
    comboBoxCamera->setCurrentIndex(static_cast<int>(device_->chosenCamera()));
    // The format list follows the selected camera, so it must be filled after setCurrentIndex.
    showCameraResoulition();
}

void KVRCameraSettingController::showCameraResoulition() {
    comboBoxResolution->clear();
    // With no device, or no info for that index, the format list stays empty.
    auto info = device_ ? device_->getAt(comboBoxCamera->currentIndex()) : std::nullopt;
    if (!info) return;
    // The device's stored size picks the format, so after a camera change that size stays selected
    // if the new camera offers it.
    KVRCameraChoiceLists::fillResolutions(comboBoxResolution, *info, device_->camWidth(), device_->camHeight());
}

void KVRCameraSettingController::deviceSelected(int index) {
    if (index >= 0) showCameraResoulition();
}

void KVRCameraSettingController::saveConfig() {
    if (!device_ || comboBoxCamera->currentIndex() < 0) return;
    // These match selectedSize's fallback, and selectedSize overwrites them in every case.
    int64_t width = 160, height = 120;
    KVRCameraChoiceLists::selectedSize(comboBoxResolution, width, height);
    // The item data is the rate that fillFrames stored. Without a current item there is no data,
    // so 5 fps is used.
    const int64_t fps = comboBoxFrame->currentData().isValid() ? comboBoxFrame->currentData().toInt() : 5;
    device_->setInfo(comboBoxCamera->currentIndex(), width, height, fps);
}

void KVRCameraSettingController::cancel() {
    // Set here as well as in the rejected handler, so the flag already holds when reject runs.
    cancelled_ = true;
    reject();
}
