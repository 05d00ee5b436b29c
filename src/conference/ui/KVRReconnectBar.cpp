/*
 * Shows connection-restore progress as a coloured strip. showReconnecting paints it amber with the
 * try number and an enabled Leave button; showReconnected paints it green and hides Leave;
 * hideReconnectBar removes it. Each text change raises an accessibility name-change event, so
 * assistive tools announce the new text.
 */
#include "conference/ui/KVRReconnectBar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/KVRStrings.h"

namespace {
QString stringOf(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

KVRReconnectBar::KVRReconnectBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("reconnectBar"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    // Margins scale with the font: a 16-pixel line height gives a gap of 8 and margins of 16, 8,
    // 8, 8.
    const int gap = fontMetrics().height() / 2;
    layout->setContentsMargins(gap * 2, gap, gap, gap);
    message_ = new QLabel(this);
    QFont f = message_->font();
    f.setBold(true);
    message_->setFont(f);
    message_->setTextFormat(Qt::PlainText);
    // The stretch factor lets the message take the spare width and keeps the button at the right
    // edge.
    layout->addWidget(message_, 1);
    leaveButton_ = new QPushButton(stringOf("IDS_RECONNECT_LEAVE"), this);
    leaveButton_->setToolTip(stringOf("IDS_TIP_RECONNECT_LEAVE"));
    leaveButton_->setAccessibleDescription(stringOf("IDS_TIP_RECONNECT_LEAVE"));
    // With no leave action set, a click does nothing.
    connect(leaveButton_, &QPushButton::clicked, this, [this] {
        if (leave_) leave_();
    });
    layout->addWidget(leaveButton_);
    // The bar starts hidden; only the show methods bring it up.
    hide();
}

void KVRReconnectBar::setTone(bool trouble) {
    // Amber while the room is out of reach, green once it is back; text stays dark on both for contrast.
    QPalette p = palette();
    p.setColor(QPalette::Window, trouble ? QColor(0xff, 0xe0, 0x8a) : QColor(0xc8, 0xf0, 0xc8));
    p.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(p);
    message_->setPalette(p);
}

void KVRReconnectBar::showReconnecting(int attempt) {
    setTone(true);
    // Every "%d" in the table's text becomes the try number, so attempt 3 reads as 3.
    message_->setText(stringOf("IDS_RECONNECTING").replace(QStringLiteral("%d"), QString::number(attempt)));
    leaveButton_->setVisible(true);
    leaveButton_->setEnabled(true);
    show();
    QAccessibleEvent changed(message_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void KVRReconnectBar::showReconnected() {
    setTone(false);
    message_->setText(stringOf("IDS_RECONNECTED"));
    leaveButton_->setVisible(false);
    show();
    QAccessibleEvent changed(message_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void KVRReconnectBar::hideReconnectBar() { hide(); }

QString KVRReconnectBar::text() const { return message_->text(); }

// isHidden reflects explicit hiding, so the answer does not depend on whether the parent is on
// screen.
bool KVRReconnectBar::isLeaveOffered() const { return !isHidden() && !leaveButton_->isHidden(); }
