// The request queue: requests from several threads run one at a time in the order issued, each with its
// own reply; a waiting issuer on the main thread waits through its run loop; the host name is looked up
// within the connect budget.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "control/KVRControlCommand.h"
#include "control/KVRControlTestRig.h"

using namespace std::chrono_literals;
using Req = KVRControlRequest;

namespace {
// Answers each request with its own command's name after a short pause, as a slow server does, and
// notes when a request arrives before the one before it was answered.
struct SlowServer {
    std::atomic<int> outstanding{0};
    std::atomic<bool> overlapped{false};

    void answer(const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::AliveCheck)) return;
        if (outstanding.fetch_add(1) > 0) overlapped = true;
        std::thread([this, &peer, command = p.command] {
            std::this_thread::sleep_for(3ms);
            --outstanding;
            peer.send(command, 2, std::string(name(static_cast<Req>(command))));
        }).detach();
    }
};

// Counts the waits that go through the run loop (where the desktop's loop serves its window).
struct WaitCountingLoop : KVRManualRunLoop {
    std::atomic<int> waits{0};
    void waitFor(KVRCompletion& done) override {
        ++waits;
        KVRManualRunLoop::waitFor(done);
    }
};
}  // namespace

TEST(KVRMainServerQueue, RequestsFromTwoThreadsRunOneAtATimeEachWithItsOwnReply) {
    KVRControlRig rig;
    SlowServer slow;
    rig.peer.setResponder([&](const KVRControlPacket& p, KVRScriptedPeer& peer) { slow.answer(p, peer); });
    ASSERT_TRUE(rig.connect());
    std::atomic<int> wrong{0};
    auto issue = [&](auto request, const char* expected) {
        for (int i = 0; i < 25; ++i) {
            auto reply = request();
            if (!reply || reply->payloadText() != expected) ++wrong;
        }
    };
    std::thread portal([&] { issue([&] { return rig.server->getLLViewUrl(); }, "GetLLViewUrl"); });
    issue([&] { return rig.server->getConfInfo(12); }, "GetConfInfo");
    portal.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(slow.overlapped);
    EXPECT_EQ(rig.peer.received().size(), 50u);
}

TEST(KVRMainServerQueue, AQueuedRequestWithoutAWaitGoesOutFirstAndBothGetTheirReplies) {
    KVRControlRig rig;
    SlowServer slow;
    rig.peer.setResponder([&](const KVRControlPacket& p, KVRScriptedPeer& peer) { slow.answer(p, peer); });
    ASSERT_TRUE(rig.connect());
    std::atomic<bool> answered{false};
    std::optional<KVRControlPacket> portalReply;
    rig.server->getLLEnqueteStudentUrl([&](std::optional<KVRControlPacket> reply) {
        portalReply = std::move(reply);
        answered = true;
    });
    auto conf = rig.server->getConfInfo(12);
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->payloadText(), "GetConfInfo");
    ASSERT_TRUE(answered);  // it was ahead in the queue
    ASSERT_TRUE(portalReply);
    EXPECT_EQ(portalReply->payloadText(), "GetLLEnqueteStudentUrl");
    const auto sent = rig.peer.received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, code(Req::GetLLEnqueteStudentUrl));
    EXPECT_EQ(sent[1].command, code(Req::GetConfInfo));
    EXPECT_FALSE(slow.overlapped);
}

TEST(KVRMainServerQueue, RequestsQueuedBehindALostConnectionAllFail) {
    auto timing = kvrFastTiming();
    timing.replyWait = 60s;  // only the lost connection ends them
    KVRControlRig rig(timing);
    rig.peer.setResponder([](const KVRControlPacket&, KVRScriptedPeer&) {});
    ASSERT_TRUE(rig.connect());
    std::atomic<int> portalAnswers{0};
    std::thread other([&] { EXPECT_FALSE(rig.server->getConfInfo(12)); });
    const bool inFlight = kvrtest::eventually([&] { return rig.server->requestInFlight() == code(Req::GetConfInfo); });
    rig.server->getLLViewUrl([&](std::optional<KVRControlPacket> reply) {
        EXPECT_FALSE(reply);
        ++portalAnswers;
    });
    rig.peer.closeConnection();
    other.join();
    EXPECT_TRUE(inFlight);
    EXPECT_TRUE(kvrtest::eventually([&] { return portalAnswers == 1; }));
    EXPECT_EQ(rig.server->requestInFlight(), 0);
}

TEST(KVRMainServerQueue, TheMainThreadWaitsThroughItsRunLoopOtherThreadsBlock) {
    auto loop = std::make_shared<WaitCountingLoop>();
    KVRMainServer server(loop, kvrFastTiming());
    KVRScriptedPeer peer;
    peer.setResponder(KVRScriptedPeer::answerSuccess);
    ASSERT_TRUE(server.connectToServer("127.0.0.1", peer.port()));
    EXPECT_EQ(loop->waits, 1);  // the connect
    EXPECT_TRUE(server.updateAlias("Ann"));
    EXPECT_EQ(loop->waits, 2);
    std::thread([&] { EXPECT_TRUE(server.updateAlias("Bo")); }).join();
    EXPECT_EQ(loop->waits, 2);
}

TEST(KVRMainServerQueue, TheHostIsLookedUpWithinTheConnectBudget) {
    KVRControlRig rig;
    rig.peer.setResponder(KVRScriptedPeer::answerSuccess);
    EXPECT_TRUE(rig.server->connectToServer("localhost", rig.peer.port()));
    EXPECT_TRUE(rig.server->updateAlias("Ann"));
    rig.server->disconnectFromServer();

    // A name that resolves nowhere fails within the budget (connectPolls × connectPoll), whatever the
    // resolver does meanwhile.
    auto timing = kvrFastTiming();
    KVRMainServer lost(nullptr, timing);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(lost.connectToServer("no-such-host.invalid", rig.peer.port()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, timing.connectPoll * timing.connectPolls + 2s);
    EXPECT_FALSE(lost.isConnected());
}
