// The schedule and the outcomes of restoring a lost connection, on a virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "conference/KVRReconnectBarView.h"
#include "conference/KVRReconnectController.h"
#include "platform/synthetic/KVRManualRunLoop.h"

namespace {
using namespace std::chrono_literals;
using Result = KVRRejoinOps::Result;

struct Bar : KVRReconnectBarView {
    void showReconnecting(int attempt) override { shown.push_back("attempt " + std::to_string(attempt)); }
    void showReconnected() override { shown.push_back("reconnected"); }
    void hideReconnectBar() override { shown.push_back("hidden"); }
    std::vector<std::string> shown;
};

// Each try answers what `answer` says and is stamped with the virtual time it ran at.
struct Ops : KVRRejoinOps {
    void suspendRoom() override { ++suspended; }
    Result rejoinRoom() override {
        tries.push_back(loop->now());
        return answer ? answer() : Result::Outage;
    }
    void gaveUpRejoin() override { ++gaveUp; }
    void leaveInsteadOfRejoin() override { ++left; }

    KVRManualRunLoop* loop = nullptr;
    std::function<Result()> answer;
    std::vector<std::chrono::milliseconds> tries;
    int suspended = 0, gaveUp = 0, left = 0;
};

class Reconnect : public ::testing::Test {
protected:
    void SetUp() override {
        ops.loop = &loop;
        controller.setBarView(&bar);
    }
    KVRManualRunLoop loop;
    Ops ops;
    Bar bar;
    KVRReconnectController controller{
        loop, ops, {}, [this] { return std::chrono::steady_clock::time_point(loop.now()); }};
};

TEST(ReconnectDelay, DoublesFromOneSecondUpToThirty) {
    const KVRReconnectTiming t;
    const std::vector<std::pair<int, std::chrono::milliseconds>> table = {
        {1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {5, 16s}, {6, 30s}, {7, 30s}, {40, 30s}, {100000, 30s}};
    for (const auto& [attempt, delay] : table)
        EXPECT_EQ(KVRReconnectController::delayBefore(attempt, t), delay) << "attempt " << attempt;
}

TEST_F(Reconnect, TriesWithBackoffForFiveMinutesThenGivesUpOnce) {
    controller.connectionLost();
    EXPECT_EQ(ops.suspended, 1);
    EXPECT_EQ(bar.shown, std::vector<std::string>{"attempt 1"});
    loop.advance(999ms);
    EXPECT_TRUE(ops.tries.empty()) << "no try before the first second is over";
    loop.advance(10min);
    // 1, 3, 7, 15, 31 s, then every 30 s; the last try starts when the five minutes are up.
    std::vector<std::chrono::milliseconds> expected = {1s, 3s, 7s, 15s, 31s};
    for (auto at = 61s; at < 300s; at += 30s) expected.push_back(at);
    expected.push_back(300s);
    EXPECT_EQ(ops.tries, expected);
    EXPECT_EQ(ops.gaveUp, 1);
    EXPECT_EQ(ops.suspended, 1);
    EXPECT_EQ(bar.shown.back(), "hidden");
    EXPECT_EQ(bar.shown[1], "attempt 2");
    EXPECT_EQ(controller.state(), KVRReconnectController::State::Ended);
    // After the end a further report of a loss starts nothing.
    controller.connectionLost();
    loop.advance(10s);
    EXPECT_EQ(ops.tries.size(), expected.size());
}

TEST_F(Reconnect, SlowTriesCountAgainstTheFiveMinutes) {
    // Every try takes a minute (a server that accepts but never answers): the fifth starts 4 min 31 s after
    // the loss and ends past five minutes, so it is the last.
    KVRManualRunLoop* l = &loop;
    std::chrono::milliseconds skew{0};
    KVRReconnectController slow{
        loop, ops, {}, [l, &skew] { return std::chrono::steady_clock::time_point(l->now() + skew); }};
    ops.answer = [&] {
        skew += 60s;
        return Result::Outage;
    };
    slow.connectionLost();
    loop.advance(10min);
    EXPECT_EQ(ops.tries.size(), 5u);
    EXPECT_EQ(ops.gaveUp, 1);
}

TEST_F(Reconnect, BackInTheRoomTheBarSaysSoForAFewSecondsAndALaterLossStartsOver) {
    ops.answer = [this] { return ops.tries.size() < 2 ? Result::Outage : Result::Joined; };
    controller.connectionLost();
    loop.advance(3s);
    ASSERT_EQ(ops.tries.size(), 2u);
    EXPECT_EQ(bar.shown, (std::vector<std::string>{"attempt 1", "attempt 2", "reconnected"}));
    EXPECT_FALSE(controller.isReconnecting());
    loop.advance(3999ms);
    EXPECT_EQ(bar.shown.back(), "reconnected");
    loop.advance(1ms);
    EXPECT_EQ(bar.shown.back(), "hidden");
    EXPECT_EQ(controller.state(), KVRReconnectController::State::Idle);

    ops.answer = [] { return Result::Joined; };
    controller.connectionLost();
    EXPECT_EQ(bar.shown.back(), "attempt 1");
    loop.advance(1s);
    EXPECT_EQ(ops.tries.size(), 3u);
    EXPECT_EQ(ops.suspended, 2);
    EXPECT_EQ(ops.gaveUp, 0);
}

TEST_F(Reconnect, ARefusalEndsTheTriesWithoutGivingUpAgain) {
    ops.answer = [] { return Result::Refused; };
    controller.connectionLost();
    loop.advance(1min);
    EXPECT_EQ(ops.tries.size(), 1u);
    EXPECT_EQ(ops.gaveUp, 0) << "the refusal has ended the stay its own way";
    EXPECT_EQ(bar.shown.back(), "hidden");
}

TEST_F(Reconnect, LeaveStopsTheTriesWhetherWaitingOrInATry) {
    controller.connectionLost();
    loop.advance(1s);
    controller.leave();
    EXPECT_EQ(ops.left, 1);
    loop.advance(1min);
    EXPECT_EQ(ops.tries.size(), 1u);
    EXPECT_EQ(bar.shown.back(), "hidden");

    // Pressed while a try runs (its waits keep the loop turning): the try ends, then the user leaves,
    // even when the try got back in.
    Ops ops2;
    ops2.loop = &loop;
    KVRReconnectController second{loop, ops2};
    ops2.answer = [&] {
        second.leave();
        second.connectionLost();  // the try's own connection dropping is that try's failure
        return Result::Joined;
    };
    second.connectionLost();
    loop.advance(1s);
    EXPECT_EQ(ops2.left, 1);
    EXPECT_EQ(ops2.suspended, 1);
    loop.advance(1min);
    EXPECT_EQ(ops2.tries.size(), 1u);
}

TEST_F(Reconnect, StopEndsEverythingQuietly) {
    controller.connectionLost();
    controller.stop();
    loop.advance(1min);
    EXPECT_TRUE(ops.tries.empty());
    EXPECT_EQ(ops.gaveUp + ops.left, 0);
    EXPECT_EQ(bar.shown.back(), "hidden");
}
}  // namespace
