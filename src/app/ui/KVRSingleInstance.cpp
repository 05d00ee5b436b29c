#include "app/ui/KVRSingleInstance.h"

#include <QFileInfo>
#include <QLocalSocket>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRUserFolders.h"

namespace {
constexpr qint64 kMaxUrlBytes = 64 * 1024;  // a launch URL is short; anything longer is not one
constexpr int kProbeMs = 500;               // how long a live client gets to answer before its socket counts as stale
}  // namespace

KVRSingleInstance::KVRSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

QString KVRSingleInstance::defaultName() {
    if (const auto runtime = KVRUserFolders::runtimeFolder())
        return QString::fromStdString(*runtime) + QStringLiteral("/kelvara.instance");
    // Inside the private folder: no other user can plant a socket there to catch launch URLs.
    if (const auto temp = KVRGlobalData::getLocalDocumentTempFolder())
        return QString::fromStdString(*temp) + QStringLiteral("instance.sock");
    return {};
}

bool KVRSingleInstance::forwardToRunning(const QString& url, int timeoutMs) {
    if (name_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray bytes = url.toUtf8();
    bytes.append('\n');
    socket.write(bytes);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    return true;
}

bool KVRSingleInstance::listen(std::function<void(const QString&)> onUrl) {
    onUrl_ = std::move(onUrl);
    if (name_.isEmpty()) {
        KVRLog("Single instance : no private folder for the launch socket; a later launch starts another client");
        return false;
    }
    // A client answering there started at the same moment: it keeps the socket. (Listening would not
    // fail on it: the socket is made beside its name and renamed over whatever is there.)
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(kProbeMs)) {
            probe.abort();
            KVRLog("Single instance : another client already listens on %s", name_.toUtf8().constData());
            return false;
        }
    }
    // A socket file no one answers on was left by a client that crashed.
    if (QFileInfo::exists(name_)) {
        KVRLog("Single instance : taking over the stale socket %s", name_.toUtf8().constData());
        QLocalServer::removeServer(name_);
    }
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name_)) {
        KVRLog("Single instance : cannot listen on %s (%s); a later launch starts another client",
               name_.toUtf8().constData(), server_.errorString().toUtf8().constData());
        return false;
    }
    KVRLog("Single instance : listening on %s", name_.toUtf8().constData());
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->bytesAvailable() > kMaxUrlBytes) {
                    KVRLog("Single instance : launch hand-over larger than %lld bytes dropped",
                           static_cast<long long>(kMaxUrlBytes));
                    socket->abort();
                    return;
                }
                while (socket->canReadLine()) {
                    QString url = QString::fromUtf8(socket->readLine()).trimmed();
                    // Handled from the event loop, not from this socket's signal: a question asked about the
                    // URL runs the loop, in which the socket may end and be deleted. An empty line is a start
                    // without a URL: the running client only comes forward.
                    QMetaObject::invokeMethod(
                        this,
                        [this, url] {
                            if (onUrl_) onUrl_(url);
                        },
                        Qt::QueuedConnection);
                }
            });
        }
    });
    return true;
}
