// The control client against a scripted peer on loopback: connect, keep-alive, the request cycle with its
// semaphore, classification of what arrives during a request, and the loss of the connection.
#include <gtest/gtest.h>

#include "app/KVRStrings.h"
#include "control/KVRControlCommand.h"
#include "control/KVRControlTestRig.h"

using namespace std::chrono_literals;
using Req = KVRControlRequest;
using Ev = KVREventCommand;

namespace {
// Answers nothing; the test drives the peer by hand.
void silent(const KVRControlPacket&, KVRScriptedPeer&) {}
}  // namespace

// With a 20ms interval the peer must see at least three keep-alives, one at connect and then one
// per interval. Each is AliveCheck with subcommand 1 and an empty payload.
TEST(KVRMainServerConnect, SendsAKeepAliveAtOnceAndThenEveryInterval) {
    auto timing = kvrFastTiming();
    timing.aliveInterval = 20ms;
    KVRControlRig rig(timing);
    ASSERT_TRUE(rig.connect());
    EXPECT_TRUE(rig.server->isConnected());
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.peer.received(true).size() >= 3; }));
    auto first = rig.peer.received(true).front();
    EXPECT_EQ(first.command, code(Req::AliveCheck));
    EXPECT_EQ(first.subCommand, 1);
    EXPECT_TRUE(first.payload.empty());
    EXPECT_EQ(rig.server->sendCommand(), 0);  // keep-alives are not requests
}

TEST(KVRMainServerConnect, FailsFastWhenRefusedAndReportsNoLostConnection) {
    uint16_t closedPort;
    {
        // An acceptor bound to port 0 is given a free port, and closing it at the end of the scope
        // leaves a port where the connect is refused.
        asio::io_context io;
        asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
        closedPort = a.local_endpoint().port();
    }
    auto loop = std::make_shared<KVRManualRunLoop>();
    auto sink = std::make_shared<KVRRecordingAlarmSink>(loop);
    KVRMainServer server(loop, kvrFastTiming());
    server.setAlarmSink(sink);
    EXPECT_FALSE(server.connectToServer("127.0.0.1", closedPort));
    // Port 0 and 70000, which lies beyond the 16-bit port range, must fail as well.
    EXPECT_FALSE(server.connectToServer("127.0.0.1", 0));
    EXPECT_FALSE(server.connectToServer("127.0.0.1", 70000));
    EXPECT_FALSE(server.isConnected());
    // Running the main loop gives any queued report its chance, yet the sink must stay empty.
    loop->runPending();
    EXPECT_TRUE(sink->errors().empty());  // the caller shows its own connect failure
}

// Only subcommand 2 counts as success. The GetConfInfo reply comes back whole, while subcommand 5
// makes getSubRoomInfo return nothing.
TEST(KVRMainServerCycle, ASuccessReplyReturnsThePacketAndOtherSubCommandsFail) {
    KVRControlRig rig;
    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::GetConfInfo)) peer.send(code(Req::GetConfInfo), 2, std::string("ownerid=t1|\x01"));
        if (p.command == code(Req::GetSubRoomInfo)) peer.send(code(Req::GetSubRoomInfo), 5, "room full");
    });
    ASSERT_TRUE(rig.connect());
    auto conf = rig.server->getConfInfo(12);
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->command, code(Req::GetConfInfo));
    EXPECT_EQ(conf->payloadText(), std::string("ownerid=t1|\x01"));
    EXPECT_FALSE(rig.server->getSubRoomInfo(12));
}

TEST(KVRMainServerCycle, KeepAliveAnswersAndOtherCommandsNeverWakeARequest) {
    KVRControlRig rig;
    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::AliveCheck)) return;
        // For each request the peer sends a keep-alive answer and a reply carrying the next
        // command number. Neither wakes the wait, so getConfInfo returns nothing after the 400ms
        // replyWait.
        peer.send(code(Req::AliveCheck), 2, "");  // keep-alive answer
        peer.send(p.command + 1, 2, "");          // reply to something else
    });
    ASSERT_TRUE(rig.connect());
    EXPECT_FALSE(rig.server->getConfInfo(12));
    // A request of command 97 itself is not woken by 97 either.
    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::AliveCheck)) peer.send(code(Req::AliveCheck), 2, "");
    });
    rig.server->sendPacket(code(Req::AliveCheck), 1, std::nullopt);
    // A non-zero result shows that the answer of 97 did not release this wait.
    EXPECT_NE(rig.server->waiting(100ms), 0);
}

// The first request gets only an event, which is dispatched but does not count as its reply. The
// second gets an event and then its reply, and both events reach the sink in order.
TEST(KVRMainServerCycle, AnEventDuringARequestIsQueuedAndDoesNotReleaseIt) {
    KVRControlRig rig;
    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::GetSubRoomUserListAll))
            peer.send(code(Ev::UserEnterRoom), 2,
                      std::string("u2\x01"
                                  "Bo\x02"));
        if (p.command == code(Req::GetConfInfo)) {
            peer.send(code(Ev::UserExitRoom), 2, "u2");
            peer.send(code(Req::GetConfInfo), 2, "state");
        }
    });
    ASSERT_TRUE(rig.connect());
    EXPECT_FALSE(rig.server->getSubRoomUserListAll(12, 0, 150));  // only an event came: time-out
    auto conf = rig.server->getConfInfo(12);
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->payloadText(), "state");
    EXPECT_EQ(rig.sink->eventCommands(), (std::vector<uint16_t>{code(Ev::UserEnterRoom), code(Ev::UserExitRoom)}));
}

TEST(KVRMainServerCycle, PortalAlarmWakesThePendingRequestAndIsDispatched) {
    KVRControlRig rig;
    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::SendEnqueteRegister)) peer.send(code(Ev::LLEventAlarm), 2, std::string("17\x01ok"));
    });
    ASSERT_TRUE(rig.connect());
    // The reply to SendEnqueteRegister is an LLEventAlarm rather than its own command. The request
    // still succeeds because that alarm releases whatever waits, and it is then dispatched once as
    // an event.
    EXPECT_TRUE(rig.server->sendEnqueteRegister("poll"));
    // The wait is released first; the hand-off to the dispatcher follows on the socket thread.
    ASSERT_TRUE(kvrtest::eventually([&] { return !rig.sink->events().empty(); }));
    ASSERT_EQ(rig.sink->events().size(), 1u);
    EXPECT_EQ(rig.sink->events()[0].command, code(Ev::LLEventAlarm));
    EXPECT_EQ(rig.sink->events()[0].payloadText(), std::string("17\x01ok"));
}

TEST(KVRMainServerCycle, ALateReplyReleasesTheNextPlainWaitButNotAFreshOne) {
    KVRControlRig rig;
    rig.peer.setResponder(silent);
    ASSERT_TRUE(rig.connect());

    // After this time-out the late reply is stored and leaves one signal pending.
    EXPECT_FALSE(rig.server->getConfInfo(12));  // times out
    rig.peer.send(code(Req::GetConfInfo), 2, "late");
    // receivedData holds the late packet once the socket thread has read it.
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.server->receivedData().has_value(); }));
    // Nobody answers 480, yet the stored late reply releases it at once.
    auto released = rig.server->getSharedDocumentListCount(12);
    ASSERT_TRUE(released);
    // The released request hands back the stored GetConfInfo packet, not an answer of its own.
    EXPECT_EQ(released->command, code(Req::GetConfInfo));

    // The same late-reply setup again, this time waiting until exactly one signal is pending.
    EXPECT_FALSE(rig.server->getConfInfo(12));
    rig.peer.send(code(Req::GetConfInfo), 2, "late again");
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.server->semaphore().count() == 1; }));
    EXPECT_FALSE(rig.server->getSubRoomInfo(12));  // a fresh wait throws the stale signal away
}

// registerNetInfo and updateOwnInfo succeed even when unanswered after replyWait, unlike
// enterSubRoomNotify. An answered registerNetInfo still needs subcommand 2, so subcommand 3 fails.
TEST(KVRMainServerCycle, TwoRequestsCountATimeOutAsSuccessAndClearTheStoredReply) {
    KVRControlRig rig;
    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::UpdateAlias)) peer.send(code(Req::UpdateAlias), 2, "");
    });
    ASSERT_TRUE(rig.connect());
    ASSERT_TRUE(rig.server->updateAlias("Ann"));
    EXPECT_TRUE(rig.server->registerNetInfo("127.0.0.1", 7081, "127.0.0.1", "127.0.0.1", 7081));
    // The reply stored by updateAlias is gone after registerNetInfo.
    EXPECT_FALSE(rig.server->receivedData());
    EXPECT_TRUE(rig.server->updateOwnInfo('Y', 'Y', 'Y', "127.0.0.1"));
    EXPECT_FALSE(rig.server->enterSubRoomNotify(12));  // an ordinary request does fail on time-out

    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::RegisterNetInfo)) peer.send(code(Req::RegisterNetInfo), 3, "");
    });
    EXPECT_FALSE(rig.server->registerNetInfo("127.0.0.1", 7081, "127.0.0.1", "127.0.0.1", 7081));
}

TEST(KVRMainServerLoss, ServerCloseReachesCriticalErrorOnTheMainThreadAndEndsTheWait) {
    auto timing = kvrFastTiming();
    timing.replyWait = 60s;  // the lost connection, not the wait, must end the request
    KVRControlRig rig(timing);
    // The peer closes the connection as soon as GetConfInfo arrives. The request must end well
    // inside the 60s wait.
    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command == code(Req::GetConfInfo)) peer.closeConnection();
    });
    ASSERT_TRUE(rig.connect());
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.server->getConfInfo(12));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(rig.server->isConnected());
    EXPECT_TRUE(rig.sink->errors().empty());  // not yet: it waits for the main thread
    // criticalErrorReported runs the main loop until the sink holds the one disconnect message,
    // and the sink also checks that this happened on the main thread.
    ASSERT_TRUE(rig.criticalErrorReported());
    EXPECT_EQ(rig.sink->errors(), std::vector<std::string>{KVRStrings::text("IDS_SERVER_DISCONNECTED")});
    EXPECT_TRUE(rig.sink->errorsOnMainThread());
    // Once the connection is lost, further requests fail.
    EXPECT_FALSE(rig.server->updateAlias("x"));
}

TEST(KVRMainServerLoss, OversizedHeaderDropsTheConnectionThroughTheSamePath) {
    KVRControlRig rig;
    rig.peer.setResponder(silent);
    ASSERT_TRUE(rig.connect());
    // A length of 0xff 0xff claims 65535 payload bytes, above 38399. The client drops the
    // connection, reports it as lost, closes its side and dispatches nothing.
    rig.peer.sendRaw({0x37, 0, 2, 0, 0, 0, 0xff, 0xff});
    ASSERT_TRUE(rig.criticalErrorReported());
    EXPECT_FALSE(rig.server->isConnected());
    EXPECT_TRUE(kvrtest::eventually([&] { return rig.peer.clientClosed(); }));
    EXPECT_TRUE(rig.sink->events().empty());
}

TEST(KVRMainServerLoss, OneByteWritesAreReassembled) {
    KVRControlRig rig;
    rig.peer.setResponder([](const KVRControlPacket& p, KVRScriptedPeer& peer) {
        if (p.command != code(Req::GetConfInfo)) return;
        auto bytes = KVRControlPacket::encode(code(Ev::ChangedConferenceInfo), 2, std::string("ownerid=t1\x01"));
        auto reply = KVRControlPacket::encode(code(Req::GetConfInfo), 2, "state");
        bytes.insert(bytes.end(), reply.begin(), reply.end());
        // The event and the reply go out as one stream written a byte at a time. The client must
        // rebuild both, dispatching the event and handing the reply to the waiting request.
        peer.sendRaw(bytes, true);
    });
    ASSERT_TRUE(rig.connect());
    auto conf = rig.server->getConfInfo(12);
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->payloadText(), "state");
    EXPECT_EQ(rig.sink->eventCommands(), std::vector<uint16_t>{code(Ev::ChangedConferenceInfo)});
}

TEST(KVRMainServerLoss, OwnDisconnectFlushesWritesThenReportsAndDestructionIsClean) {
    KVRControlRig rig;
    rig.peer.setResponder(silent);
    ASSERT_TRUE(rig.connect());
    // This packet is sent just before disconnectFromServer and must still reach the peer ahead of
    // the close. An own disconnect also ends in the critical-error report.
    rig.server->sendPacket(code(Req::ExitSubRoom), 1, std::string_view("12\x01u1\x02"));
    rig.server->disconnectFromServer();
    EXPECT_FALSE(rig.server->isConnected());
    ASSERT_TRUE(rig.criticalErrorReported());
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.peer.clientClosed(); }));
    ASSERT_EQ(rig.peer.received().size(), 1u);  // the pending write went out before the close
    EXPECT_EQ(rig.peer.received()[0].command, code(Req::ExitSubRoom));
    // Destroying the client after its own disconnect must finish cleanly.
    rig.server.reset();
}

TEST(KVRMainServerLoss, DestroyingAConnectedClientStopsItsThreadWithoutReporting) {
    auto timing = kvrFastTiming();
    timing.aliveInterval = 5ms;
    KVRControlRig rig(timing);
    ASSERT_TRUE(rig.connect());
    // Destroying a connected client with 5ms keep-alives closes the socket. It reports nothing,
    // even after the main loop runs.
    rig.server.reset();
    EXPECT_TRUE(kvrtest::eventually([&] { return rig.peer.clientClosed(); }));
    rig.loop->runPending();
    EXPECT_TRUE(rig.sink->errors().empty());
}
