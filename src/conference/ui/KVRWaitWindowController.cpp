/*
 * A fixed-size, non-modal dialog with a message and a busy bar. showWindow fills the message from
 * the strings table, centres the dialog over its parent and brings it forward. hideWindow only
 * hides it, so one instance serves repeated use.
 */
#include "conference/ui/KVRWaitWindowController.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/KVRStrings.h"

KVRWaitWindowController::KVRWaitWindowController(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("WaitWindowController"));
    setWindowTitle(QString::fromStdString(KVRStrings::text("IDS_LECTURER_LIST")));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);  // busy: no known end
    spinner_->setTextVisible(false);
    layout->addWidget(spinner_);
    setFixedSize(320, 110);
}

void KVRWaitWindowController::showWindow(const char* messageKey) {
    message_->setText(QString::fromStdString(KVRStrings::text(messageKey)));
    if (parentWidget()) {
        QRect p = parentWidget()->geometry();
        // Example: a parent centred at (512, 350) and this 320 by 110 rect, whose centre is (159,
        // 54), put the top-left at (353, 296).
        move(p.center() - rect().center());
    }
    // The requests that follow wait with the event loop running, so it paints (and its indicator turns).
    show();
    raise();
}

void KVRWaitWindowController::hideWindow() { hide(); }
