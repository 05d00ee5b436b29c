#include "platform/qt/KVRApplicationKeyFilter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

KVRApplicationKeyFilter::KVRApplicationKeyFilter(std::function<void(bool)> report, QObject* parent)
    : QObject(parent), report_(std::move(report)) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

KVRApplicationKeyFilter::~KVRApplicationKeyFilter() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool KVRApplicationKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (!enabled_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_A || !(key->modifiers() & Qt::ControlModifier)) break;
            // An event filter on the application sees each key event once per widget it travels through
            // (focus widget, then its parents): only the first report counts, the rest are repeats.
            if (!down_) {
                down_ = true;
                report_(true);
            }
            if (consume_) return true;
            break;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Ctrl may already be up: the A key's release ends the hold. Auto-repeat releases do not.
            if (key->key() != Qt::Key_A || key->isAutoRepeat() || !down_) break;
            down_ = false;
            report_(false);
            if (consume_) return true;
            break;
        }
        case QEvent::ApplicationDeactivate:
            if (down_) {
                down_ = false;
                report_(false);
            }
            break;
        default: break;
    }
    return QObject::eventFilter(watched, event);
}
