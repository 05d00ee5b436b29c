/*
 * A modal dialog offering two radio choices, with the first checked, above an info label. start
 * runs it, and afterwards the caller reads the cancelled flag and selectedType. OK stores which
 * button is checked. Cancel, closing the window or Escape mark the run as cancelled and leave
 * selectedType at its earlier value.
 */
#include "video/ui/KVRCaptureMethodController.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/KVRStrings.h"

namespace {
QString text(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

KVRCaptureMethodController::KVRCaptureMethodController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("KVRCaptureView"));
    setWindowTitle(text("IDS_SCRCAP_INFO_TITLE"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* group = new QButtonGroup(this);
    // The button ids follow the array order, so id 1 is the second choice and radioButtons[1].
    const char* options[] = {"IDS_SCRCAP_INFO_OPTION1", "IDS_SCRCAP_INFO_OPTION2"};
    for (int i = 0; i < 2; ++i) {
        radioButtons[i] = new QRadioButton(text(options[i]), this);
        group->addButton(radioButtons[i], i);
        column->addWidget(radioButtons[i]);
    }
    // An exclusive button group keeps one choice checked, so OK yields 0 or 1.
    radioButtons[0]->setChecked(true);
    textFieldInfo = new QLabel(text("IDS_SCRCAP_RECT_MESSAGE"), this);
    textFieldInfo->setWordWrap(true);
    column->addWidget(textFieldInfo);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    buttonCancel = new QPushButton(text("IDS_CANCEL"), this);
    buttonCancel->setObjectName(QStringLiteral("cancel"));
    buttonOK = new QPushButton(text("IDS_LOGIN"), this);
    buttonOK->setObjectName(QStringLiteral("Ok"));
    buttonOK->setDefault(true);
    row->addWidget(buttonCancel);
    row->addWidget(buttonOK);
    column->addLayout(row);
    connect(buttonOK, &QPushButton::clicked, this, &KVRCaptureMethodController::ok);
    connect(buttonCancel, &QPushButton::clicked, this, &KVRCaptureMethodController::cancel);
    // Closing the window or Escape is a cancel too.
    connect(this, &QDialog::rejected, this, [this] { cancelled = true; });
}

void KVRCaptureMethodController::start() {
    // Reset because the dialog object can be run more than once.
    cancelled = false;
    exec();
}

void KVRCaptureMethodController::ok() {
    // Only the second button is tested; any other state gives 0.
    selectedType = radioButtons[1]->isChecked() ? 1 : 0;
    // accept does not emit rejected, so the flag set here stays false.
    cancelled = false;
    accept();
}

void KVRCaptureMethodController::cancel() {
    // Set before reject, which would set it through the rejected handler anyway.
    cancelled = true;
    reject();
}
