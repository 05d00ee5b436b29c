#pragma once
// The push-to-talk keys on the Linux desktop. System-wide they come from an X11 key grab, or on Wayland
// from the desktop portal's global shortcuts; without either (another session type, a refused grab, no
// portal) from an application-wide key filter while the client has the focus. Whatever the way, the
// handler sees one press and one release per hold, on the main thread.
#include <QDBusConnection>
#include <QObject>
#include <memory>
#include <optional>

#include "platform/KVRHotKeys.h"
#include "shell/KVRPushToTalkKey.h"

class KVRApplicationKeyFilter;
class KVRPortalShortcut;
class KVRX11KeyGrab;

class KVRQtHotKeys : public QObject, public KVRHotKeys {
    Q_OBJECT
public:
    enum class SystemWay { Auto, X11Grab, Portal, None };
    struct Options {
        // Auto follows the session: X11 grab on xcb, the portal on Wayland, nothing system-wide otherwise.
        SystemWay systemWay = SystemWay::Auto;
        // The portal's bus; nothing: the session bus, connected only when the portal is the way.
        std::optional<QDBusConnection> bus;
    };

    KVRQtHotKeys();
    explicit KVRQtHotKeys(Options options, QObject* parent = nullptr);
    ~KVRQtHotKeys() override;

    void registerKeys(Handler handler) override;
    void setSystemWide(bool systemWide) override;
    void unregisterKeys() override;
    Way way() const override { return way_; }

private:
    void report(bool pressed);
    void setWay(Way way);
    void portalBound(bool bound);
    SystemWay systemWayForSession() const;

    Options options_;
    Handler handler_;
    KVRPushToTalkKey key_;
    Way way_ = Way::Unregistered;
    bool systemWide_ = false;
    std::unique_ptr<KVRApplicationKeyFilter> filter_;
    std::unique_ptr<KVRX11KeyGrab> grab_;
    std::unique_ptr<KVRPortalShortcut> portal_;
};
