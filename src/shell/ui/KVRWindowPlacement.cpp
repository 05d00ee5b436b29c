/*
 * Places a top-level window: it picks a screen, shrinks the wanted size so the window and its
 * frame fit that screen's available area, then moves the frame's corner so the whole is centred.
 * centreOnMainScreen runs these steps in order: screen, frame, fitted size, resize, then centring
 * from the size the window actually took. browserSize derives a default window size from an
 * available area.
 */
#include "shell/ui/KVRWindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace KVRWindowPlacement {

// The first visible QMainWindow among the top-level widgets wins, whatever `window` is; then the
// parent's screen, then the window's own, and last the primary screen, which Qt may return as null
// when there is no screen.
QScreen* mainScreen(const QWidget* window) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible() && w->screen()) return w->screen();
    if (window && window->parentWidget() && window->parentWidget()->screen()) return window->parentWidget()->screen();
    if (window && window->screen()) return window->screen();
    return QGuiApplication::primaryScreen();
}

QSize fitted(QSize wanted, QSize frame, const QRect& available, QSize minimum) {
    // Subtracting the frame keeps the outer size inside the area: a wanted width of 1600 with a
    // 16-pixel frame on a 1280-wide area gives 1264. The minimum is applied last, so it wins over
    // the fit.
    const int w = std::min(wanted.width(), available.width() - frame.width());
    const int h = std::min(wanted.height(), available.height() - frame.height());
    return {std::max(w, minimum.width()), std::max(h, minimum.height())};
}

QPoint centredTopLeft(QSize size, QSize frame, const QRect& available) {
    const QSize outer = size + frame;
    // The max with 0 pins a window larger than the area to its top-left corner: size 800x600 plus
    // frame 16x48 on a 1920x1080 area at (0,0) gives (552, 216).
    return {available.x() + std::max(0, (available.width() - outer.width()) / 2),
            available.y() + std::max(0, (available.height() - outer.height()) / 2)};
}

namespace {
QSize frameOf(const QWidget* window) {
    // Once mapped, the window system knows the frame; before, Qt reports none.
    const QSize known = window->frameGeometry().size() - window->size();
    // A mapped window's frame is used only when it shows a title bar height; otherwise frameless
    // windows get no allowance and all others get kFrameAllowance.
    if (window->isVisible() && known.width() >= 0 && known.height() > 0) return known;
    return window->windowFlags() & Qt::FramelessWindowHint ? QSize() : kFrameAllowance;
}
}  // namespace

void centreOnMainScreen(QWidget* window, QSize wanted) {
    if (!window) return;
    const QScreen* screen = mainScreen(window);
    if (!screen) {
        window->resize(wanted);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize frame = frameOf(window);
    const QSize size = fitted(wanted, frame, available, window->minimumSize());
    // resize can be held to the widget's size limits, so the centring below reads back
    // window->size() instead of reusing `size`.
    window->resize(size);
    // move() places the frame's corner (the window manager is told so), setGeometry() the client area's.
    window->move(centredTopLeft(window->size(), frame, available));
}

QSize browserSize(const QRect& available) {
    // Four fifths of the width and five sixths of the height, capped at 1280x960: a 1920x1080 area
    // gives 1280x900.
    return {std::min(1280, available.width() * 4 / 5), std::min(960, available.height() * 5 / 6)};
}

}  // namespace KVRWindowPlacement
