/*
 * Hosts the client's frame as a stack of pages: a status page built first, then the room view,
 * which setRoomView adds and showJoinedState brings forward. Delegate calls from the main view
 * update the status text, place and lock the window, and drive a wait window that is made on first
 * use. Until willTerminate marks the program as ending, the close button is routed to the main
 * view's leave sequence; after that, closes are accepted.
 */
#include "conference/ui/KVRMainWindow.h"

#include "audio/ui/KVRDeviceSettingController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/KVRStrings.h"
#include "conference/KVRMainView.h"
#include "conference/ui/KVRWaitWindowController.h"
#include "shell/ui/KVRQuilloraMainView.h"

KVRMainWindow::KVRMainWindow(KVRClientPlatform devices, QWidget* parent)
    : QMainWindow(parent), devices_(std::move(devices)) {
    QMainWindow::setWindowTitle(QStringLiteral("Kelvara"));
    resize(1024, 700);
    pages_ = new QStackedWidget(this);

    auto* waiting = new QWidget(pages_);
    auto* waitingLayout = new QVBoxLayout(waiting);
    status_ = new QLabel(waiting);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    QFont f = status_->font();
    f.setPointSize(f.pointSize() + 4);
    status_->setFont(f);
    waitingLayout->addWidget(status_);
    // The waiting page is the stack's first page, so it stays current until showJoinedState
    // switches to the room view.
    pages_->addWidget(waiting);

    setCentralWidget(pages_);
    setStatusText(tr("Waiting for the lecture's launch request…"));
}

void KVRMainWindow::setWindowTitle(const std::string& title) {
    QMainWindow::setWindowTitle(QString::fromStdString(title));
    setStatusText(tr("Lecture room \"%1\"").arg(QString::fromStdString(title)));
}

void KVRMainWindow::setStatusText(const QString& text) { status_->setText(text); }

void KVRMainWindow::runDeviceCheck() {
    KVRDeviceSettingController::runAtStartUp(devices_.soundCard, devices_.camera, devices_.cameraBackend);
}

void KVRMainWindow::setWindowFrame(int x, int y, int width, int height) {
    // The frame is given bottom-up with y the frame's lower edge; the window keeps it on its screen.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, the frame is taken at its own size from the origin.
    QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, width, height);
    int h = std::min(height, avail.height());
    int w = std::min(width, avail.width());
    // Example: an available area with top 0 and height 1000, y 100 and h 600 give top max(0, 300)
    // = 300, so the lower edge sits 100 above the area's bottom; a y that would push the window
    // above the area pins it to the top.
    int top = std::max(avail.top(), avail.top() + avail.height() - y - h);
    setGeometry(avail.left() + x, top, w, h);
}

int KVRMainWindow::mainScreenVisibleHeight() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Returns 0 when there is no primary screen.
    return screen ? screen->availableGeometry().height() : 0;
}

void KVRMainWindow::showWaitWindow() {
    // Made once, as a child of this window, and reused by every later call.
    if (!waitWindow_) waitWindow_ = new KVRWaitWindowController(this);
    setStatusText(QString::fromStdString(KVRStrings::text("IDS_LOGINING")));
    waitWindow_->showWindow();
}

void KVRMainWindow::hideWaitWindow() {
    if (waitWindow_) waitWindow_->hideWindow();
}

void KVRMainWindow::enableMoveWindow(bool enable) {
    // Locked while an upload or a recording runs: no move, resize or close, and above other windows.
    setWindowFlag(Qt::WindowStaysOnTopHint, !enable);
    setWindowFlag(Qt::WindowCloseButtonHint, enable);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, enable);
    if (enable)
        setMinimumSize(0, 0), setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    else
        setFixedSize(size());
    // In Qt, changing window flags hides a shown window, so it is shown again here.
    show();
}

void KVRMainWindow::showJoinedState(const std::string&, const std::vector<RoomUser>&) {
    // In the room: the room view takes the window; it follows the users through the dispatcher.
    if (roomView_) pages_->setCurrentWidget(roomView_);
}

void KVRMainWindow::connectFailed() { setStatusText(QString::fromStdString(KVRStrings::text("IDS_FAILED_CONNECT"))); }

KVRMainWindow::~KVRMainWindow() = default;

void KVRMainWindow::didInitWork(const KVRRoomObjects& room) {
    // With no callback set, the room objects are not passed on.
    if (roomMade_) roomMade_(room);
}

void KVRMainWindow::setRoomView(KVRQuilloraMainView* view) {
    // Only the first non-null view is taken; later ones are ignored, neither added nor owned,
    // until releaseRoomView clears the slot.
    if (!view || roomView_) return;
    roomView_ = view;
    pages_->addWidget(roomView_);
}

KVRRoomView* KVRMainWindow::roomView() { return roomView_; }

void KVRMainWindow::releaseRoomView() {
    // Deleting the widget also takes it out of the page stack, and a new room view can then be
    // set.
    delete roomView_;
    roomView_ = nullptr;
}

void KVRMainWindow::willTerminate(int) {
    // From here on, closeEvent accepts every close instead of starting the leave sequence.
    terminating_ = true;
    hideWaitWindow();
}

void KVRMainWindow::closeEvent(QCloseEvent* event) {
    // The close button goes through the leave sequence; the window goes when the program ends.
    if (terminating_ || !mainView_) {
        event->accept();
        return;
    }
    // Ignoring the event keeps the window open while the main view runs its leave sequence.
    event->ignore();
    mainView_->AppCloseEx();
}
