#pragma once
// The application's own top-level windows as they lie on the screen: their stacking and their places,
// learnt from Qt's own events rather than from the window system, so it answers the same on X11 and on
// Wayland. A window shown, raised or activated goes on top of its layer (the windows kept on top form
// the upper layer). Where the window system tells a window's place (X11) that place is taken; Wayland
// tells a client nothing of where its windows lie, so there the place is where the application put the
// window (the last place it gave it), which is where the room's layout means it to be.
// Main thread only; install it before the windows it is to order are shown.
#include <QHash>
#include <QObject>
#include <QPoint>
#include <vector>

class QWidget;

class KVRWindowStack : public QObject {
    Q_OBJECT
public:
    // Watches the application's events from now on.
    KVRWindowStack();
    ~KVRWindowStack() override;

    // The visible windows that lie over `base`, bottom first.
    std::vector<QWidget*> above(QWidget* base) const;
    // The top-left of `window`'s contents on the screen.
    QPoint place(QWidget* window) const;
    // Whether the window system reports where windows lie; false on Wayland.
    static bool windowSystemTellsPlaces();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Seen {
        quint64 raised = 0;  // when it last came on top; 0 before it was seen
        bool placed = false;
        QPoint place;  // where the application put it
    };
    Seen& seen(QWidget* window);

    QHash<QWidget*, Seen> windows_;
    quint64 counter_ = 0;
    bool tellsPlaces_;
};
