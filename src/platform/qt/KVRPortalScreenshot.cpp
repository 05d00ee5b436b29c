/*
 * Takes one screen photograph through the desktop portal over D-Bus without blocking. take keeps
 * the callback, predicts the request path from the bus's unique name and a fresh token, starts the
 * timer and sends Screenshot asynchronously. A Response signal from any request object is matched
 * against pendingRequest_, which the call's reply may still replace, and the answer's uri is
 * loaded and then deleted. finish is the one exit for every outcome: it stops the timer, clears
 * the path, bumps serial_ so that late replies are ignored, and hands the result to the stored
 * callback. A non-empty done_ doubles as the busy flag.
 */
#include "platform/qt/KVRPortalScreenshot.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QVariantMap>

#include "app/KVRLog.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// D-Bus hands the results dictionary over as a QDBusArgument that must be demarshalled; any other
// variant is converted with toMap.
QVariantMap mapOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) return qdbus_cast<QVariantMap>(value);
    return value.toMap();
}
}  // namespace

KVRPortalScreenshot::KVRPortalScreenshot(QDBusConnection bus, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    timeout_.setSingleShot(true);
    timeout_.setInterval(timeout);
    connect(&timeout_, &QTimer::timeout, this,
            [this] { finish(std::nullopt, QStringLiteral("the portal did not answer in time")); });
    // Any request object: its path is only sure once the call returns, and the answer may come first.
    bus_.connect(QString(), QString(), kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(QDBusMessage)));
}

KVRPortalScreenshot::~KVRPortalScreenshot() {
    bus_.disconnect(QString(), QString(), kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(QDBusMessage)));
}

QString KVRPortalScreenshot::requestPath(const QString& token) const {
    // The portal names the request after the caller's unique name (":1.42" → "1_42") and the token.
    QString sender = bus_.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // For example, token "kelvara_shot_3" on ":1.42" gives
    // "/org/freedesktop/portal/desktop/request/1_42/kelvara_shot_3".
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void KVRPortalScreenshot::take(Done done) {
    // An empty callback is dropped without starting a request.
    if (!done) return;
    if (done_) {
        KVRLog("screen photograph: the portal is still busy with the last one");
        done(std::nullopt);
        return;
    }
    // done_ is stored before the bus check so that finish can deliver even this early failure
    // through it.
    done_ = std::move(done);
    if (!bus_.isConnected()) {
        finish(std::nullopt, QStringLiteral("no session bus"));
        return;
    }
    // Both take and finish increment serial_, so tokens skip numbers: the first request uses 1,
    // finish moves it to 2, and the next request uses 3.
    const QString token = QStringLiteral("kelvara_shot_%1").arg(++serial_);
    pendingRequest_ = requestPath(token);
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Screenshot"));
    message << QString()
            << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false}};
    // The timer starts before the call, so a bus that never replies still ends in finish.
    timeout_.start();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    // The captured serial lets a reply that arrives after finish, or after a newer take, see a
    // different serial_ and be ignored.
    const int serial = serial_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        if (!done_ || serial != serial_) return;  // answered or given up already
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            finish(std::nullopt, QStringLiteral("Screenshot: %1").arg(reply.error().message()));
            return;
        }
        // An older portal may choose its own request path.
        pendingRequest_ = reply.value().path();
    });
}

void KVRPortalScreenshot::onResponse(const QDBusMessage& message) {
    // Responses from other programs' requests, or from before the path is known, fall through
    // here.
    if (!done_ || pendingRequest_.isEmpty() || message.path() != pendingRequest_) return;
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2) {
        finish(std::nullopt, QStringLiteral("a malformed answer"));
        return;
    }
    const uint code = args[0].toUInt();
    if (code != 0) {
        // Code 1 means a cancel; every other non-zero code is reported as a refusal.
        finish(std::nullopt, code == 1 ? QStringLiteral("the user cancelled") : QStringLiteral("the portal refused"));
        return;
    }
    auto image = load(mapOf(args[1]).value(QStringLiteral("uri")));
    // load leaves its reason in lastError_ on failure, and finish records that reason again as
    // why.
    const QString why = image ? QString() : lastError_;
    finish(std::move(image), why);
}

std::optional<QImage> KVRPortalScreenshot::load(const QVariant& uri) {
    const QUrl url(uri.toString());
    if (!url.isValid() || !url.isLocalFile()) {
        lastError_ = QStringLiteral("the answer names no local file (%1)").arg(uri.toString().left(200));
        return std::nullopt;
    }
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isFile()) {
        lastError_ = QStringLiteral("%1 is not a file").arg(path);
        return std::nullopt;
    }
    QImageReader reader(path);
    const QSize size = reader.size();
    // The product is taken in qint64 because 32768 × 32768 overflows int. At 32768 × 2048 it is
    // exactly 67,108,864, which equals kMaximumPixels and still passes.
    if (!size.isValid() || size.width() > kMaximumSide || size.height() > kMaximumSide ||
        qint64(size.width()) * size.height() > kMaximumPixels) {
        lastError_ = QStringLiteral("%1 is no picture of a usable size").arg(path);
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        lastError_ = QStringLiteral("%1 cannot be read: %2").arg(path, reader.errorString());
        return std::nullopt;
    }
    // The portal made the file for us; it is of no use once loaded.
    if (!QFile::remove(path)) KVRLog("screen photograph: cannot remove %s", path.toUtf8().constData());
    return image;
}

void KVRPortalScreenshot::finish(std::optional<QImage> image, const QString& why) {
    timeout_.stop();
    pendingRequest_.clear();
    ++serial_;  // a late reply to this call is no longer awaited
    if (!image) {
        lastError_ = why;
        KVRLog("screen photograph through the desktop portal failed: %s", why.toUtf8().constData());
    }
    // done_ is moved out and cleared before the call, so the callback may call take again at once.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(image));
}
