#include "video/ui/KVRPopupVideoController.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "video/ui/KVRImageViewer.h"

namespace {
constexpr int kInitialWidth = 480;
constexpr int kInitialHeight = 360;
}  // namespace

KVRPopupVideoController::KVRPopupVideoController(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), viewer_(new KVRImageViewer(this)) {
    setObjectName(QStringLiteral("PopupVideoWindow"));
    viewer_->setObjectName(QStringLiteral("popupImageViewer"));
    resize(kInitialWidth, kInitialHeight);
}

void KVRPopupVideoController::begin(const std::string& userID, const std::string& alias) {
    userID_ = userID;
    running_ = true;
    wasFullScreen_ = false;
    viewer_->resetImage();
    setWindowTitle(QString::fromStdString(alias));
}

void KVRPopupVideoController::start(const std::string& userID, const std::string& alias) {
    begin(userID, alias);
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    show();
    raise();
}

void KVRPopupVideoController::startFullScreen(const std::string& userID, const std::string& alias) {
    begin(userID, alias);
    // Mapped full screen at once: shown first as a normal window, the window manager's first report of
    // its state (not yet full screen) would read as the user leaving full screen and stop it.
    showFullScreen();
    wasFullScreen_ = windowState() & Qt::WindowFullScreen;
    raise();
    activateWindow();
}

void KVRPopupVideoController::stop() {
    const bool was = running_;
    running_ = false;
    wasFullScreen_ = false;
    viewer_->resetImage();
    hide();
    if (was) emit stopped();
}

void KVRPopupVideoController::showImage(const QImage& image) {
    if (running_) viewer_->showImage(image);
}

void KVRPopupVideoController::resizeEvent(QResizeEvent*) { viewer_->setGeometry(rect()); }

void KVRPopupVideoController::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    event->accept();
    stop();
}

void KVRPopupVideoController::closeEvent(QCloseEvent* event) {
    // The window is kept for the next pop-up; closing only stops this one.
    event->ignore();
    stop();
}

void KVRPopupVideoController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const bool full = windowState() & Qt::WindowFullScreen;
    if (wasFullScreen_ && !full && running_) stop();
    wasFullScreen_ = full;
}
