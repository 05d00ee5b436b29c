#include "tools/ui/KVRExternTextChatController.h"

#include <QCloseEvent>

#include "app/KVRStrings.h"

namespace {
// The size of the panel's slot in the side column is a natural first size for its window.
constexpr int kInitialWidth = 330;
constexpr int kInitialHeight = 420;
}  // namespace

KVRExternTextChatController::KVRExternTextChatController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("externTextChat"));
    setWindowTitle(QString::fromStdString(KVRStrings::text("IDS_CHAT_WND")));
    resize(kInitialWidth, kInitialHeight);
}

void KVRExternTextChatController::start(QWidget* chatView) {
    if (!chatView) return;
    textChatView = chatView;
    chatView->setParent(this);
    resizeControl();
    chatView->show();
    show();
    raise();
    activateWindow();
}

QWidget* KVRExternTextChatController::stop() {
    QWidget* view = textChatView;
    textChatView.clear();
    hide();
    return view;
}

void KVRExternTextChatController::resizeControl() {
    if (textChatView) textChatView->setGeometry(rect());
}

void KVRExternTextChatController::resizeEvent(QResizeEvent*) { resizeControl(); }

void KVRExternTextChatController::closeEvent(QCloseEvent* event) {
    if (isRunning()) {
        // The window manager takes the view back and hides this window itself.
        event->ignore();
        emit closeRequested();
        return;
    }
    event->accept();
}
