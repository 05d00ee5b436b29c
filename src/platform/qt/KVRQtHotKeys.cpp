/*
 * Chooses, keeps and switches the way push-to-talk keys reach the handler: an application key
 * filter, an X11 grab or the portal shortcut, all feeding report. report passes a press or release
 * on only when key_ accepts the change. setWay sends the release of a held key whenever the way
 * changes. Before registerKeys, setSystemWide only records the wish.
 */
#include "platform/qt/KVRQtHotKeys.h"

#include <QGuiApplication>

#include "app/KVRLog.h"
#include "platform/qt/KVRApplicationKeyFilter.h"
#include "platform/qt/KVRPortalShortcut.h"
#include "platform/qt/KVRX11KeyGrab.h"

KVRQtHotKeys::KVRQtHotKeys() : KVRQtHotKeys(Options{}) {}

KVRQtHotKeys::KVRQtHotKeys(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

KVRQtHotKeys::~KVRQtHotKeys() { unregisterKeys(); }

KVRQtHotKeys::SystemWay KVRQtHotKeys::systemWayForSession() const {
    if (options_.systemWay != SystemWay::Auto) return options_.systemWay;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return SystemWay::X11Grab;
    // Any platform name beginning with wayland, such as wayland-egl, chooses the portal.
    if (platform.startsWith(QLatin1String("wayland"))) return SystemWay::Portal;
    return SystemWay::None;
}

void KVRQtHotKeys::registerKeys(Handler handler) {
    handler_ = std::move(handler);
    auto report = [this](bool pressed) { this->report(pressed); };
    // Filter and grab are made once and kept across registrations; the portal is made only when
    // first needed.
    if (!filter_) filter_ = std::make_unique<KVRApplicationKeyFilter>(report);
    if (!grab_) grab_ = std::make_unique<KVRX11KeyGrab>(report);
    setSystemWide(systemWide_);
    if (way_ == Way::Unregistered) setWay(Way::Application);
}

void KVRQtHotKeys::setSystemWide(bool systemWide) {
    const bool changed = systemWide != systemWide_;
    systemWide_ = systemWide;
    if (!handler_) return;
    // Widgets keep Ctrl+A as select-all unless the combination means push-to-talk.
    filter_->setConsume(systemWide);
    // When the setting is unchanged and a way is already chosen, only the consume flag is updated.
    // The first registration, with way_ still Unregistered, goes on to pick a way.
    if (!changed && way_ != Way::Unregistered) return;
    if (!systemWide) {
        grab_->ungrab();
        if (portal_) portal_->stop();
        setWay(Way::Application);
        return;
    }
    switch (systemWayForSession()) {
        // A refused grab falls back to the in-client filter.
        case SystemWay::X11Grab: setWay(grab_->grab() ? Way::X11Grab : Way::Application); break;
        case SystemWay::Portal:
            // Until the portal has bound the shortcut, the key works inside the client.
            setWay(Way::Application);
            if (!portal_) {
                portal_ = std::make_unique<KVRPortalShortcut>(
                    options_.bus.value_or(QDBusConnection::sessionBus()), [this](bool pressed) { report(pressed); },
                    [this](bool bound) { portalBound(bound); });
            }
            portal_->start();
            break;
        default: setWay(Way::Application); break;
    }
}

void KVRQtHotKeys::portalBound(bool bound) {
    // A bind that finishes after system-wide was turned off changes nothing.
    if (!systemWide_) return;
    setWay(bound ? Way::Portal : Way::Application);
}

void KVRQtHotKeys::setWay(Way way) {
    if (way == way_) return;
    // The old way would never report the release of a key it saw pressed.
    if (key_.release() && handler_) handler_(false);
    way_ = way;
    if (filter_) filter_->setEnabled(way == Way::Application);
    if (way != Way::Unregistered) KVRLog("push-to-talk key: %s", name(way));
}

void KVRQtHotKeys::report(bool pressed) {
    if (!handler_) return;
    if (pressed ? key_.press() : key_.release()) handler_(pressed);
}

void KVRQtHotKeys::unregisterKeys() {
    // Nobody is told of a held key's release at the end: the room is being left anyway.
    handler_ = nullptr;
    if (grab_) grab_->ungrab();
    if (portal_) portal_->stop();
    setWay(Way::Unregistered);
    filter_.reset();
    grab_.reset();
    portal_.reset();
}
