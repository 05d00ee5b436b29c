/*
 * Drives the GlobalShortcuts portal as a chain of requests. start asks for a session, and
 * onResponse takes the session handle from that answer and binds the one push-to-talk shortcut.
 * The Response to the bind then moves the object to Bound. state_ and pendingRequest_ together
 * decide which Response is handled and how. Once Bound, Activated and Deactivated for this session
 * and shortcut id become single press and release reports, and any failure logs, closes the
 * session and reports bound(false).
 */
#include "platform/qt/KVRPortalShortcut.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "app/KVRLog.h"

namespace kvrportal {
// One entry of BindShortcuts' a(sa{sv}).
struct Shortcut {
    QString id;
    QVariantMap properties;
};
}  // namespace kvrportal
Q_DECLARE_METATYPE(kvrportal::Shortcut)

QDBusArgument& operator<<(QDBusArgument& argument, const kvrportal::Shortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, kvrportal::Shortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The portal sends object paths and, in older versions, the session handle as a string: accept both.
QString pathText(const QVariant& value) {
    // Tries a path already demarshalled first, then one still wrapped in a QDBusArgument, and
    // otherwise takes whatever toString gives, so a plain string handle passes through unchanged.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        QDBusObjectPath path;
        value.value<QDBusArgument>() >> path;
        return path.path();
    }
    return value.toString();
}

QVariantMap mapOf(const QVariant& value) {
    // A map nested in a variant may arrive still marshalled as a QDBusArgument and then needs
    // qdbus_cast; anything else converts with toMap.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) return qdbus_cast<QVariantMap>(value);
    return value.toMap();
}
}  // namespace

KVRPortalShortcut::KVRPortalShortcut(QDBusConnection bus, std::function<void(bool)> report,
                                     std::function<void(bool)> bound, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), report_(std::move(report)), bound_(std::move(bound)) {
    qDBusRegisterMetaType<kvrportal::Shortcut>();
    qDBusRegisterMetaType<QList<kvrportal::Shortcut>>();
    // Any request object: its path is only known once the call is made, and its answer may come first.
    bus_.connect(QString(), QString(), kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(QDBusMessage)));
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("Deactivated"), this, SLOT(onDeactivated(QDBusMessage)));
}

KVRPortalShortcut::~KVRPortalShortcut() { stop(); }

QString KVRPortalShortcut::requestPath(const QString& token) const {
    // The portal names the request after the caller's unique name (":1.42" → "1_42") and the token.
    QString sender = bus_.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void KVRPortalShortcut::start() {
    if (state_ != State::Idle) return;
    if (!bus_.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    state_ = State::CreatingSession;
    // serial_ rises with every request, so tokens differ across restarts: a first start uses
    // kelvara_1 and kelvara_session_1, the bind after it kelvara_2, and a start after stop
    // kelvara_3.
    const QString token = QStringLiteral("kelvara_%1").arg(++serial_);
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), QStringLiteral("kelvara_session_%1").arg(serial_)}};
    call(QStringLiteral("CreateSession"), {options}, token);
}

void KVRPortalShortcut::call(const QString& method, const QList<QVariant>& arguments, const QString& token) {
    // Set before the call goes out, so a Response that overtakes the method reply still matches
    // the predicted path.
    pendingRequest_ = requestPath(token);
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    // The state at the time of the call. A reply that finds state_ changed is dropped, so it
    // cannot overwrite the pendingRequest_ of the next request with this one's path.
    const State expected = state_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method, expected] {
        watcher->deleteLater();
        if (state_ != expected) return;  // stopped, or the answer already came
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            fail(QStringLiteral("%1: %2").arg(method, reply.error().message()));
            return;
        }
        // An older portal may choose its own request path.
        pendingRequest_ = reply.value().path();
    });
}

void KVRPortalShortcut::onResponse(const QDBusMessage& message) {
    // Clearing pendingRequest_ below also turns a repeated Response for the same path into a
    // no-op.
    if (pendingRequest_.isEmpty() || message.path() != pendingRequest_) return;
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2) return;
    pendingRequest_.clear();
    // Code 0 is success; 1 is reported as cancelled and every other code as refused.
    const uint code = args[0].toUInt();
    if (code != 0) {
        fail(QStringLiteral("the request was %1")
                 .arg(code == 1 ? QStringLiteral("cancelled") : QStringLiteral("refused")));
        return;
    }
    const QVariantMap results = mapOf(args[1]);
    if (state_ == State::CreatingSession) {
        session_ = pathText(results.value(QStringLiteral("session_handle")));
        if (session_.isEmpty()) {
            fail(QStringLiteral("no session handle"));
            return;
        }
        // Moved to Binding before call, because call captures state_ as the state its reply must
        // still find.
        state_ = State::Binding;
        const QString token = QStringLiteral("kelvara_%1").arg(++serial_);
        QList<kvrportal::Shortcut> shortcuts{
            {QString::fromLatin1(kShortcutId),
             {{QStringLiteral("description"), QStringLiteral("Push to talk (hold to speak)")},
              {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+a")}}}};
        QVariantMap options{{QStringLiteral("handle_token"), token}};
        call(QStringLiteral("BindShortcuts"),
             {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(), options},
             token);
        return;
    }
    if (state_ == State::Binding) {
        state_ = State::Bound;
        if (bound_) bound_(true);
    }
}

bool KVRPortalShortcut::isOurs(const QDBusMessage& message) const {
    const QList<QVariant> args = message.arguments();
    // The signals carry the session handle first and the shortcut id second; events before
    // binding, for an older session or for another shortcut are dropped.
    return state_ == State::Bound && args.size() >= 2 && pathText(args[0]) == session_ &&
           args[1].toString() == QLatin1String(kShortcutId);
}

void KVRPortalShortcut::onActivated(const QDBusMessage& message) {
    // down_ folds repeated Activated signals during one hold into a single press, and makes a
    // Deactivated without a press report nothing.
    if (!isOurs(message) || down_) return;
    down_ = true;
    report_(true);
}

void KVRPortalShortcut::onDeactivated(const QDBusMessage& message) {
    if (!isOurs(message) || !down_) return;
    down_ = false;
    report_(false);
}

void KVRPortalShortcut::stop() {
    // Close is sent without waiting for its reply; with no session, or no bus, there is nothing to
    // close.
    if (!session_.isEmpty() && bus_.isConnected())
        bus_.asyncCall(QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("Close")));
    session_.clear();
    pendingRequest_.clear();
    // Back to Idle so start can run again, and so any pending method reply, which captured another
    // state, is discarded.
    state_ = State::Idle;
    down_ = false;
}

void KVRPortalShortcut::fail(const QString& why) {
    KVRLog("push-to-talk key: the desktop portal's global shortcut is not available: %s", why.toUtf8().constData());
    // stop runs before bound_(false), so the callback already sees isBound() false and may call
    // start again from Idle.
    stop();
    if (bound_) bound_(false);
}
