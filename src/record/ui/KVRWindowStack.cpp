#include "record/ui/KVRWindowStack.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>

KVRWindowStack::KVRWindowStack() : tellsPlaces_(windowSystemTellsPlaces()) { qApp->installEventFilter(this); }

KVRWindowStack::~KVRWindowStack() {
    if (qApp) qApp->removeEventFilter(this);
}

bool KVRWindowStack::windowSystemTellsPlaces() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

KVRWindowStack::Seen& KVRWindowStack::seen(QWidget* window) {
    auto it = windows_.find(window);
    if (it != windows_.end()) return *it;
    connect(window, &QObject::destroyed, this, [this, window] { windows_.remove(window); });
    return *windows_.insert(window, Seen{});
}

bool KVRWindowStack::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::ZOrderChange && type != QEvent::WindowActivate && type != QEvent::Move)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow() || w->windowType() == Qt::Desktop) return false;
    Seen& s = seen(w);
    if (type != QEvent::Move) s.raised = ++counter_;
    // The application's own moves and showings carry the place it gave the window; the window system's
    // (spontaneous) moves on Wayland only say that it keeps the place to itself.
    if ((type == QEvent::Move || type == QEvent::Show) && !event->spontaneous()) {
        s.placed = true;
        s.place = w->geometry().topLeft();
    }
    return false;
}

QPoint KVRWindowStack::place(QWidget* window) const {
    if (!tellsPlaces_) {
        const auto it = windows_.find(window);
        if (it != windows_.end() && it->placed) return it->place;
    }
    return window->mapToGlobal(QPoint(0, 0));
}

std::vector<QWidget*> KVRWindowStack::above(QWidget* base) const {
    struct Entry {
        QWidget* window;
        bool onTop;
        quint64 raised;
    };
    auto entry = [this](QWidget* w) {
        const auto it = windows_.find(w);
        return Entry{w, bool(w->windowFlags() & Qt::WindowStaysOnTopHint), it == windows_.end() ? 0 : it->raised};
    };
    std::vector<Entry> all;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != base && w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Desktop) all.push_back(entry(w));
    const auto below = [](const Entry& a, const Entry& b) {
        return a.onTop != b.onTop ? b.onTop : a.raised < b.raised;
    };
    std::sort(all.begin(), all.end(), below);
    const Entry floor = entry(base);
    std::vector<QWidget*> out;
    for (const Entry& e : all) {
        // A window of the base's own (its dialogs, its separate windows) stays above it in its layer, as
        // window managers keep them; others lie above it once raised after it, or in a higher layer.
        const bool own = e.window->parentWidget() && e.window->parentWidget()->window() == base;
        const bool over = e.onTop != floor.onTop ? e.onTop : own || e.raised >= floor.raised;
        if (over) out.push_back(e.window);
    }
    return out;
}
