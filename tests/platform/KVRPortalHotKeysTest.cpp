// The push-to-talk keys through the desktop portal's global shortcuts, against a fake portal on the
// suite's private bus: it answers CreateSession and BindShortcuts as the portal does (a Response signal
// on the request object) and sends Activated/Deactivated when the test says so.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTimer>
#include <vector>

#include "platform/KVRHotKeysTestEnv.h"
#include "platform/qt/KVRPortalShortcut.h"
#include "platform/qt/KVRQtHotKeys.h"

using namespace std::chrono_literals;

namespace {
// The fake claims the portal's well-known service name and object path, and answers only on the
// GlobalShortcuts interface, so the client under test must address exactly these to reach it.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Registered with SubPath, the one virtual object also receives calls on child paths such as
// session objects, which is how Session.Close reaches handleMessage.
class FakePortal : public QDBusVirtualObject {
public:
    // bindResponse is the code put in the Response to BindShortcuts: 0 lets the binding succeed,
    // and the refusal test passes 2. Each instance gets a fresh connection name because Qt reuses
    // an existing connection when connectToBus is called with a name already in use.
    explicit FakePortal(uint bindResponse = 0)
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(kvrtest::privateBusAddress),
                                             QStringLiteral("fake-portal-%1").arg(++instances_))),
          bindResponse_(bindResponse) {
        // Both the service name and the object must register; the tests assert on this before
        // relying on the fake.
        registered_ =
            bus_.registerService(kService) && bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
    }
    // The name is released and the connection dropped so the next test's fake can claim the same
    // service name again.
    ~FakePortal() override {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kService);
        QDBusConnection::disconnectFromBus(bus_.name());
    }
    bool registered() const { return registered_; }

    QString introspect(const QString&) const override { return {}; }
    // Session.Close is recorded and acknowledged, other interfaces are refused, and only the two
    // GlobalShortcuts calls with their expected argument counts are answered.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") &&
            message.member() == QLatin1String("Close")) {
            closed.push_back(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != kInterface) return false;
        // The caller's unique name is kept so later replies can be targeted at it and request and
        // session paths built from it.
        caller_ = message.service();
        if (message.member() == QLatin1String("CreateSession") && args.size() == 1) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args[0]);
            // The caller ":1.5" with session_handle_token "t" gives ".../desktop/session/1_5/t",
            // which is later the default session in send().
            session_ = kPath + QStringLiteral("/session/") + escaped(caller_) + QLatin1Char('/') +
                       options.value(QStringLiteral("session_handle_token")).toString();
            answer(message, connection, options.value(QStringLiteral("handle_token")).toString(), 0,
                   {{QStringLiteral("session_handle"), session_}});
            return true;
        }
        // BindShortcuts arguments are read as session path, shortcut array and options at index 3;
        // index 2 is not read.
        if (message.member() == QLatin1String("BindShortcuts") && args.size() == 4) {
            boundSession = qvariant_cast<QDBusObjectPath>(args[0]).path();
            // The array is walked as a list of (id, properties) structures, and only
            // preferred_trigger is kept from each entry's properties.
            const QDBusArgument list = qvariant_cast<QDBusArgument>(args[1]);
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                shortcuts.push_back({id, properties.value(QStringLiteral("preferred_trigger")).toString()});
            }
            list.endArray();
            const QVariantMap options = qdbus_cast<QVariantMap>(args[3]);
            answer(message, connection, options.value(QStringLiteral("handle_token")).toString(), bindResponse_, {});
            return true;
        }
        // Returning false leaves any other call unhandled.
        return false;
    }

    // The signal is broadcast from the portal path with a fixed timestamp of 1234 and empty
    // options; an empty session means the one from CreateSession, so tests can also pose as a
    // foreign session.
    void send(const char* member, const QString& id = QStringLiteral("push-to-talk"), QString session = {}) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QString::fromLatin1(member));
        signal << QVariant::fromValue(QDBusObjectPath(session.isEmpty() ? session_ : session)) << id << qulonglong(1234)
               << QVariantMap();
        bus_.send(signal);
    }

    struct Shortcut {
        QString id, trigger;
    };
    // Public records of what the client bound and closed, read directly by the tests.
    std::vector<Shortcut> shortcuts;
    QString boundSession;
    std::vector<QString> closed;

private:
    // ":1.42" becomes "1_42", the form used in request and session paths.
    static QString escaped(QString sender) {
        if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
        return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    }
    // Replies with the request object, then answers on it, as the portal does.
    void answer(const QDBusMessage& message, const QDBusConnection& connection, const QString& token, uint code,
                const QVariantMap& results) {
        // The request path is built from the caller and its handle_token, so the client can know
        // it in advance.
        const QString request = kPath + QStringLiteral("/request/") + escaped(caller_) + QLatin1Char('/') + token;
        // The method reply carries the request path; the Response then goes as a signal targeted
        // at the caller alone, carrying the code and results.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            caller_, request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        connection.send(response);
    }

    static inline int instances_ = 0;
    QDBusConnection bus_;
    bool registered_ = false;
    uint bindResponse_;
    QString caller_, session_;
};

// Each call opens a separately named connection on the private bus, so each client has its own
// unique name, apart from the fake's.
QDBusConnection clientBus() {
    static int n = 0;
    return QDBusConnection::connectToBus(QString::fromStdString(kvrtest::privateBusAddress),
                                         QStringLiteral("client-%1").arg(++n));
}

KVRQtHotKeys::Options portalOptions() {
    KVRQtHotKeys::Options o;
    o.systemWay = KVRQtHotKeys::SystemWay::Portal;
    o.bus = clientBus();
    return o;
}
}  // namespace

// Binding is asynchronous, so the way becomes Portal only after both Responses are pumped through.
TEST(KVRPortalHotKeys, BoundShortcutReportsActivatedAndDeactivated) {
    FakePortal portal;
    ASSERT_TRUE(portal.registered());
    std::vector<bool> reports;
    KVRQtHotKeys keys(portalOptions());
    keys.registerKeys([&](bool pressed) { reports.push_back(pressed); });
    keys.setSystemWide(true);
    ASSERT_TRUE(kvrtest::pumpUntil([&] { return keys.way() == KVRHotKeys::Way::Portal; }));
    ASSERT_EQ(portal.shortcuts.size(), 1u);
    EXPECT_EQ(portal.shortcuts[0].id, QStringLiteral("push-to-talk"));
    EXPECT_EQ(portal.shortcuts[0].trigger, QStringLiteral("CTRL+a"));

    // Another shortcut, another session: not ours.
    portal.send("Activated", QStringLiteral("other"));
    // The right shortcut id on a session other than the bound one must be ignored as well.
    portal.send("Activated", QStringLiteral("push-to-talk"), kPath + QStringLiteral("/session/x/y"));
    kvrtest::pumpFor(100ms);
    EXPECT_TRUE(reports.empty());

    portal.send("Activated");
    // A second Activated without a Deactivated in between must not give a second press, so the
    // expected list is {true, false}.
    portal.send("Activated");  // a compositor's repeat
    portal.send("Deactivated");
    ASSERT_TRUE(kvrtest::pumpUntil([&] { return reports.size() >= 2; }));
    // Extra pumping lets a late duplicate report show up before the check.
    kvrtest::pumpFor(50ms);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    // Push-to-talk stops mattering: the session closes and the shortcut goes quiet.
    keys.setSystemWide(false);
    // The way falls back at once, while the session Close reaches the fake only after pumping.
    EXPECT_EQ(keys.way(), KVRHotKeys::Way::Application);
    ASSERT_TRUE(kvrtest::pumpUntil([&] { return !portal.closed.empty(); }));
    EXPECT_EQ(portal.closed[0], portal.boundSession);
    portal.send("Activated");
    kvrtest::pumpFor(100ms);
    EXPECT_EQ(reports.size(), 2u);
}

// Both passes must end the same way: the portal refusing with code 2, and no portal on the bus at
// all.
TEST(KVRPortalHotKeys, RefusedOrMissingPortalLeavesTheKeyInsideTheClient) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "binding refused" : "no portal on the bus");
        std::optional<FakePortal> portal;
        if (present) portal.emplace(2);
        std::vector<bool> bound;
        // The third callback reports the binding's outcome, and exactly one false is expected.
        KVRPortalShortcut shortcut(
            clientBus(), [](bool) {}, [&](bool ok) { bound.push_back(ok); });
        shortcut.start();
        ASSERT_TRUE(kvrtest::pumpUntil([&] { return !bound.empty(); }));
        EXPECT_EQ(bound, (std::vector<bool>{false}));
        EXPECT_FALSE(shortcut.isBound());

        std::vector<bool> reports;
        KVRQtHotKeys keys(portalOptions());
        keys.registerKeys([&](bool pressed) { reports.push_back(pressed); });
        keys.setSystemWide(true);
        // The refusal arrives asynchronously, so the way is checked only after pumping.
        kvrtest::pumpFor(200ms);
        EXPECT_EQ(keys.way(), KVRHotKeys::Way::Application);
        if (portal) portal->send("Activated");
        kvrtest::pumpFor(50ms);
        EXPECT_TRUE(reports.empty());
    }
}
