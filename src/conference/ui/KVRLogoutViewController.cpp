#include "conference/ui/KVRLogoutViewController.h"

#include <QCloseEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/KVRStrings.h"

KVRLogoutViewController::KVRLogoutViewController(KVRLogoutInfo* logic, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      logic_(logic) {
    setObjectName(QStringLiteral("LogoutInfoView"));
    // Only the strings table's own text shows here, never a peer's.
    _textFieldInfo = new QLabel(this);
    _textFieldInfo->setWordWrap(true);
    _textFieldInfo->setAlignment(Qt::AlignCenter);
    _textFieldInfo->setMinimumWidth(kWidth - 40);
    _buttonOK = new QPushButton(QString::fromStdString(KVRStrings::text("IDS_OK")), this);
    _buttonOK->setDefault(true);
    connect(_buttonOK, &QPushButton::clicked, this, [this] { buttonOK(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_buttonOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_textFieldInfo);
    layout->addLayout(buttons);
}

void KVRLogoutViewController::fitToText() {
    // The window follows its text: every line of the count-down shows whole.
    QLayout* l = layout();
    l->invalidate();
    const int width = std::max(kWidth, l->totalMinimumSize().width());
    const int height = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
    setFixedSize(width, height);
    l->activate();
}

void KVRLogoutViewController::showLogoutWindow(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
    show();
    raise();
    activateWindow();
}

void KVRLogoutViewController::setLogoutText(const std::string& text) {
    _textFieldInfo->setText(QString::fromStdString(text));
    fitToText();
}

QString KVRLogoutViewController::infoText() const { return _textFieldInfo->text(); }

void KVRLogoutViewController::closeLogoutWindow() {
    closingByLogic_ = true;
    close();
    closingByLogic_ = false;
}

void KVRLogoutViewController::buttonOK() {
    if (logic_)
        logic_->buttonOK();  // closes this window; the count-down goes on
    else
        closeLogoutWindow();
}

void KVRLogoutViewController::closeEvent(QCloseEvent* event) {
    // Closed from the window system it is the same as OK: the notice goes, the count-down does not.
    if (!closingByLogic_ && logic_) logic_->windowClosed();
    QWidget::closeEvent(event);
}
