#pragma once
// One client per user session: a second start hands its launch URL to the running client over a local
// socket and exits; the running client treats it as a later URL-open request. The socket lives in the
// session's runtime folder, or else inside the client's private temporary folder, never beside it.
#include <QLocalServer>
#include <QObject>
#include <functional>

class KVRSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit KVRSingleInstance(QString name, QObject* parent = nullptr);
    // "$XDG_RUNTIME_DIR/kelvara.instance", else "<private temporary folder>instance.sock"; empty when
    // neither can be had safely.
    static QString defaultName();

    // True when a running client took the URL.
    bool forwardToRunning(const QString& url, int timeoutMs = 2000);
    // Starts listening; every URL received is passed to `onUrl` on the GUI thread. A socket file that no
    // client answers on (left by one that crashed) is taken over; a live one is left alone. False, and
    // logged, when the client cannot listen.
    bool listen(std::function<void(const QString&)> onUrl);
    const QString& name() const { return name_; }

private:
    QString name_;
    QLocalServer server_;
    std::function<void(const QString&)> onUrl_;
};
