/*
 * A top-level window, frameless and above other windows, that holds one KVRCaptureScreenRectView
 * filling it without margins. showImage loads the picture, places the window on the primary
 * screen, goes full screen and gives the view focus. Escape, or a state change out of full screen,
 * calls cancel, which sets the flag and closes the window.
 */
#include "video/ui/KVRCaptureScreenViewController.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

KVRCaptureScreenViewController::KVRCaptureScreenViewController(std::string folder,
                                                               KVRCaptureScreenRectView::Saved saved, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("CaptureScreenView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    imgaeViewer = new KVRCaptureScreenRectView(std::move(folder), std::move(saved), this);
    layout->addWidget(imgaeViewer);
}

void KVRCaptureScreenViewController::showImage(const QImage& image) {
    // Reset for each showing because the window is reused.
    cancelled = false;
    imgaeViewer->setImage(image);
    // The photograph is in device pixels; the window is sized in points.
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    resize((QSizeF(image.size()) / ratio).toSize());
    // The photograph is of the primary display, so the selection covers that display.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        setScreen(primary);
        move(primary->geometry().topLeft());
    }
    showFullScreen();
    raise();
    activateWindow();
    imgaeViewer->setFocus();
}

void KVRCaptureScreenViewController::cancel() {
    cancelled = true;
    close();
}

void KVRCaptureScreenViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KVRCaptureScreenViewController::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Changes that are not state changes, and any that arrive while the window is hidden, are
    // ignored.
    if (event->type() != QEvent::WindowStateChange || !isVisible()) return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Only a change from full screen to not full screen cancels; entering full screen does not.
    if ((change->oldState() & Qt::WindowFullScreen) && !(windowState() & Qt::WindowFullScreen)) cancel();
}
