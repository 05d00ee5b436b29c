// The desktop's main loop while a request waits: the toolkit keeps running (painting, its own timers),
// our posts and timers are held and come after the wait in their order; the watchdog counts a blocked
// main thread as a stall and such a wait as none.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/KVRLog.h"
#include "platform/KVRMainThreadWatchdog.h"
#include "platform/qt/KVRQtRunLoop.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"

using namespace std::chrono_literals;

namespace {
void serve(std::chrono::milliseconds span) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Completes `done` after `delay`, from another thread, as the control client's io thread does.
std::thread completeLater(KVRCompletion& done, std::chrono::milliseconds delay) {
    return std::thread([&done, delay] {
        std::this_thread::sleep_for(delay);
        done.complete();
    });
}

std::unique_ptr<KVRMainThreadWatchdog> watchdogOnQt(KVRMainThreadWatchdog::Options options) {
    return std::make_unique<KVRMainThreadWatchdog>(
        [](std::function<void()> answer) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(answer), Qt::QueuedConnection);
        },
        options);
}
}  // namespace

TEST(KVRQtRunLoopWait, TheToolkitRunsWhileOurPostsAndTimersWaitAndThenComeInOrder) {
    KVRQtRunLoop loop;
    std::vector<std::string> order;
    int toolkitTicks = 0;
    QTimer toolkit;  // stands for painting and the busy indicator's animation
    QObject::connect(&toolkit, &QTimer::timeout, [&] { ++toolkitTicks; });
    toolkit.start(5);

    loop.post([&] { order.push_back("posted before"); });
    loop.startTimer(10ms, false, [&] { order.push_back("one-shot"); });
    int repeats = 0;
    const auto repeating = loop.startTimer(20ms, true, [&] { order.push_back("tick " + std::to_string(++repeats)); });
    const auto cancelled = loop.startTimer(15ms, false, [&] { order.push_back("cancelled"); });

    KVRCompletion done;
    std::thread other([&] {
        std::this_thread::sleep_for(60ms);
        loop.post([&] { order.push_back("posted during"); });
        std::this_thread::sleep_for(140ms);
        done.complete();
    });
    QTimer::singleShot(30, [&] { loop.cancelTimer(cancelled); });  // a view going away meanwhile
    loop.waitFor(done);
    other.join();
    EXPECT_TRUE(order.empty());
    EXPECT_GT(toolkitTicks, 10);

    // Held: once each, in the order they came, however often the repeating timer fell due.
    ASSERT_TRUE(kvrtest::eventually([&] {
        QCoreApplication::processEvents();
        return order.size() >= 4;
    }));
    loop.cancelTimer(repeating);
    order.resize(4);  // the repeating timer goes on after the wait
    EXPECT_EQ(order, (std::vector<std::string>{"posted before", "one-shot", "tick 1", "posted during"}));
}

TEST(KVRQtRunLoopWait, ANestedWaitHoldsUntilTheOuterOneEnds) {
    KVRQtRunLoop loop;
    std::vector<std::string> order;
    KVRCompletion outer, inner;
    std::thread a = completeLater(outer, 150ms);
    std::thread b = completeLater(inner, 50ms);
    QTimer::singleShot(10, [&] {
        // A toolkit timer that waits too (a request of a widget's own timer): ours stay held meanwhile.
        loop.waitFor(inner);
        order.push_back("inner wait over");
    });
    loop.post([&] { order.push_back("posted"); });
    loop.waitFor(outer);
    a.join();
    b.join();
    EXPECT_EQ(order, std::vector<std::string>{"inner wait over"});
    ASSERT_TRUE(kvrtest::eventually([&] {
        QCoreApplication::processEvents();
        return order.size() == 2;
    }));
    EXPECT_EQ(order.back(), "posted");
}

TEST(KVRMainThreadWatchdog, ABlockedMainThreadIsAStallAWaitThroughTheLoopIsNot) {
    KVRQtRunLoop loop;
    auto watchdog = watchdogOnQt({.pingInterval = 10ms, .stallLimit = 150ms});
    std::atomic<bool> requestUnderWay{false};
    watchdog->setActivity([&]() -> std::string { return requestUnderWay ? "control request 38 (test)" : ""; });
    watchdog->start();
    serve(100ms);
    // A slow start (a sanitizer build's first events) may stall before the waits under test; only the waits
    // are counted.
    const auto before = watchdog->stats().stalls;

    KVRCompletion reply;
    std::thread io = completeLater(reply, 400ms);
    loop.waitFor(reply);
    io.join();
    serve(50ms);
    EXPECT_EQ(watchdog->stats().stalls, before) << watchdog->summary();
    EXPECT_GT(watchdog->stats().pings, 20u);

    // The same wait, blocking the thread as the client used to.
    requestUnderWay = true;
    std::this_thread::sleep_for(400ms);
    requestUnderWay = false;
    ASSERT_TRUE(kvrtest::eventually([&] {
        QCoreApplication::processEvents();
        return watchdog->stats().stalls == before + 1;
    }));
    watchdog->stop();
    const auto stats = watchdog->stats();
    EXPECT_GE(stats.longestStall, 350ms);
    EXPECT_GE(stats.p99Lag, 1ms);
    const std::string log = kvrtest::readFile(KVRLogSettings::currentLogFile());
    EXPECT_NE(log.find("watchdog: the main thread stalled for"), std::string::npos) << log;
    EXPECT_NE(log.find("during control request 38 (test)"), std::string::npos) << log;
}
