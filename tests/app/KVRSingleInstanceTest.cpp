/*
 * Checks the local-socket hand-over of KVRSingleInstance: a running client listens, and a later
 * start forwards its URL and gets true, or false when no one listens. An oversized message is
 * dropped without blocking later ones, a socket file no one listens on is taken over while a live
 * one is not, and defaultName uses the runtime folder only while it is private.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStringList>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "app/ui/KVRSingleInstance.h"
#include "support/KVRTempDir.h"

namespace {

// Runs Qt's event loop in 20 ms slices until `done` holds or `ms` pass, so socket traffic is
// delivered; the caller checks the result either way.
void spinUntil(const std::function<bool()>& done, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(SingleInstance, SecondStartHandsItsUrlToTheRunningClient) {
    // The process id keeps each test run's socket name apart from others.
    const QString name = QStringLiteral("kvr-test-%1-a").arg(::getpid());
    KVRSingleInstance running(name);
    QStringList received;
    ASSERT_TRUE(running.listen([&](const QString& url) { received << url; }));

    KVRSingleInstance second(name);
    ASSERT_TRUE(second.forwardToRunning(QStringLiteral("kelvara://x?UpdaterKey=&roomname=Second")));
    spinUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{QStringLiteral("kelvara://x?UpdaterKey=&roomname=Second")});
}

TEST(SingleInstance, NothingRunningMeansTheStartCarriesOn) {
    KVRSingleInstance alone(QStringLiteral("kvr-test-%1-none").arg(::getpid()));
    // With no one listening, the call returns false and the start carries on by itself.
    EXPECT_FALSE(alone.forwardToRunning(QStringLiteral("kelvara://x?UpdaterKey="), 200));
}

TEST(SingleInstance, OversizedHandOverIsDroppedAndLaterOnesStillArrive) {
    const QString name = QStringLiteral("kvr-test-%1-b").arg(::getpid());
    KVRSingleInstance running(name);
    QStringList received;
    ASSERT_TRUE(running.listen([&](const QString& url) { received << url; }));

    QLocalSocket hostile;
    hostile.connectToServer(name);
    ASSERT_TRUE(hostile.waitForConnected(1000));
    // 200 KiB with no line end.
    hostile.write(QByteArray(200 * 1024, 'a'));  // no line end, far beyond any launch URL
    hostile.waitForBytesWritten(1000);
    // Waits for the server to drop this connection.
    spinUntil([&] { return hostile.state() != QLocalSocket::ConnectedState; });
    EXPECT_TRUE(received.isEmpty());

    KVRSingleInstance second(name);
    ASSERT_TRUE(second.forwardToRunning(QStringLiteral("kelvara://y?UpdaterKey=")));
    spinUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{QStringLiteral("kelvara://y?UpdaterKey=")});
}

// What a crashed client leaves: a socket file no one listens on.
void leaveStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most one byte less than the buffer keeps the path zero-terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The socket is bound and closed without listening, so its file remains but nothing answers a
    // connection.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    ::close(fd);
}

TEST(SingleInstance, AStaleSocketIsTakenOverAndALiveOneIsLeftAlone) {
    KVRTempDir dir;
    const QString name = QString::fromStdString(dir.str() + "/kelvara.instance");
    leaveStaleSocket(name.toStdString());
    KVRSingleInstance running(name);
    QStringList received;
    ASSERT_TRUE(running.listen([&](const QString& url) { received << url; }));
    ASSERT_TRUE(KVRSingleInstance(name).forwardToRunning(QStringLiteral("kelvara://z?UpdaterKey=")));
    spinUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{QStringLiteral("kelvara://z?UpdaterKey=")});

    // A client started at the same moment finds the first one answering and does not take its socket.
    KVRSingleInstance late(name);
    // The first client still answers, so the late one declines to listen.
    EXPECT_FALSE(late.listen([](const QString&) {}));
    received.clear();
    ASSERT_TRUE(KVRSingleInstance(name).forwardToRunning(QString()));
    spinUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{QString()}) << "a start without a URL only brings the window forward";
}

TEST(SingleInstance, TheSocketLivesInTheRuntimeFolderElseInsideThePrivateFolder) {
    KVRTempDir dir;
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    ::chmod(dir.str().c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.str()));
    EXPECT_EQ(KVRSingleInstance::defaultName(), QString::fromStdString(dir.str() + "/kelvara.instance"));
    // A runtime folder others can enter is not the session's; the private temporary folder is used.
    ::chmod(dir.str().c_str(), 0755);
    // The fallback is "instance.sock" inside a "kelvara-<uid>" folder.
    const QString fallback = KVRSingleInstance::defaultName();
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/instance.sock"))) << fallback.toStdString();
    EXPECT_TRUE(fallback.contains(QStringLiteral("/kelvara-%1/").arg(::getuid()))) << fallback.toStdString();
    // Restores the variable so later tests see the original environment.
    qputenv("XDG_RUNTIME_DIR", old);
}
}  // namespace
