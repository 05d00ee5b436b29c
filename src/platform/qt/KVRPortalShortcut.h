#pragma once
// The push-to-talk combination through the desktop portal's global shortcuts (org.freedesktop.portal.
// GlobalShortcuts over D-Bus), the way Wayland compositors let a program hear a key combination while it
// has no focus: a session is created, the shortcut bound with "CTRL+a" as the preferred trigger, and
// Activated/Deactivated report its press and release. Every call is asynchronous; the main thread never
// waits on the bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>

class KVRPortalShortcut : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kShortcutId = "push-to-talk";

    // `bound(true)` once the shortcut is bound, `bound(false)` when the portal is missing or refused.
    KVRPortalShortcut(QDBusConnection bus, std::function<void(bool pressed)> report,
                      std::function<void(bool bound)> bound, QObject* parent = nullptr);
    ~KVRPortalShortcut() override;

    void start();
    // Closes the session: the compositor gives the combination back.
    void stop();
    bool isBound() const { return state_ == State::Bound; }

private slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);

private:
    enum class State { Idle, CreatingSession, Binding, Bound };
    QString requestPath(const QString& token) const;
    void call(const QString& method, const QList<QVariant>& arguments, const QString& token);
    void fail(const QString& why);
    bool isOurs(const QDBusMessage& message) const;

    QDBusConnection bus_;
    std::function<void(bool)> report_;
    std::function<void(bool)> bound_;
    State state_ = State::Idle;
    QString pendingRequest_;  // the request object whose Response is awaited
    QString session_;
    bool down_ = false;
    int serial_ = 0;
};
