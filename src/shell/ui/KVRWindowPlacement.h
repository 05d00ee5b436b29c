#pragma once
// Where the client's own top-level windows open: on the screen that holds the main window, centred,
// with their frame (title bar included) inside the screen's available area, so every window can be
// dragged and closed with the mouse. Windows without a place of their own are left to the window
// manager. Main thread.
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace KVRWindowPlacement {
// What a window manager's frame adds to a window not yet mapped (title bar and borders of common
// window managers, rounded up); a mapped window's own frame is used instead.
inline constexpr QSize kFrameAllowance{16, 48};

// The screen of the client's main window; else the window's own screen; else the primary one.
QScreen* mainScreen(const QWidget* window = nullptr);
// `wanted` made small enough that the window with `frame` fits `available`, never below `minimum`.
QSize fitted(QSize wanted, QSize frame, const QRect& available, QSize minimum = {});
// The frame's top-left that centres a window of `size` with `frame` in `available`, never above or left
// of it.
QPoint centredTopLeft(QSize size, QSize frame, const QRect& available);
// Sizes `window` to `wanted` (fitted to the screen) and centres it, frame included, on the main
// window's screen.
void centreOnMainScreen(QWidget* window, QSize wanted);
// A browser window's size on a screen of `available`: most of it, leaving the desktop around it.
QSize browserSize(const QRect& available);
}  // namespace KVRWindowPlacement
