/*
 * Exercises KVRDevRelay, a UDP relay, through three kinds of client: KVRRelayServer members joined
 * with kvrtest::joinRelay, raw KVRUdpProbe sockets sending hand-built packets, and direct
 * handleDatagram calls under an injected clock. Packets from KVRRelayPacket::encode carry a
 * command, a sub-room, a user id and a payload. In these tests the relay answers command 1 with
 * the sender's observed address, registers members with 31, keeps them with 30, and forwards media
 * to the other members of the sender's sub-room under a relayed command. The fault switches are
 * set on the running server and judged by what a raw receiver gets and by the stats counters.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "KVRDevRelay.h"
#include "KVRUdpProbe.h"
#include "relay/KVRRelayPacket.h"
#include "relay/KVRRelayServer.h"
#include "support/KVREventually.h"
#include "support/KVRRecordingRelaySink.h"
#include "support/KVRRelayJoin.h"

using namespace std::chrono_literals;

namespace {
KVRDevRelay::Options relayOptions() {
    KVRDevRelay::Options o;
    o.sweepInterval = 0ms;  // tests sweep by hand
    // Relay log lines are dropped so test output holds only failures.
    o.log = [](const std::string&) {};
    return o;
}

// A joined relay client and the sink that records every datagram it receives.
struct Client {
    std::shared_ptr<KVRRecordingRelaySink> sink = std::make_shared<KVRRecordingRelaySink>();
    std::shared_ptr<KVRRelayServer> relay;
};

// Joins one member into `subRoom`; relay is null when the join fails.
Client join(const std::string& id, uint16_t port, int64_t subRoom) {
    Client c;
    c.relay = kvrtest::joinRelay(id, port, subRoom, c.sink);
    return c;
}

// Payload of a relayed datagram as text, or "<bad>" when it does not decode.
std::string payloadText(const std::vector<uint8_t>& datagram) {
    auto d = KVRRelayPacket::decode(datagram);
    return d ? std::string(d->payload.begin(), d->payload.end()) : "<bad>";
}
}  // namespace

// The parameter is replyWith50; forwarding must behave the same with it off and on.
class KVRDevRelayForwarding : public ::testing::TestWithParam<bool> {};

TEST_P(KVRDevRelayForwarding, MediaReachTheOtherMembersOfTheSubRoomAsRelayedCommands) {
    auto opts = relayOptions();
    opts.replyWith50 = GetParam();
    KVRDevRelay server(opts);
    ASSERT_TRUE(server.start());
    auto a = join("alice", server.port(), 7);
    auto b = join("bob", server.port(), 7);
    auto c = join("carol", server.port(), 8);
    ASSERT_TRUE(a.relay && b.relay && c.relay);
    // Carol is in sub-room 8, so sub-room 7 lists only alice and bob.
    EXPECT_EQ(server.membersOf(7), (std::vector<std::string>{"alice", "bob"}));

    const uint8_t audio[] = {0x80, 1, 2}, video[] = {9, 9}, doc[] = {4};
    a.relay->sendAudio(audio, sizeof audio);
    a.relay->sendVideo(video, sizeof video);
    a.relay->sendBoardData(doc, sizeof doc);
    a.relay->sendText(reinterpret_cast<const uint8_t*>("hello"), 5);

    // Waits up to 3 s for all four kinds to reach bob before checking their order.
    ASSERT_TRUE(kvrtest::eventually([&] { return b.sink->count() >= 4; }, 3s));
    auto got = b.sink->entries();
    ASSERT_EQ(got.size(), 4u);
    const char* kinds[] = {"audio", "video", "doc", "text"};
    // Sent commands 12 to 15 come out as 41 to 44 in the same order.
    const uint8_t relayed[] = {41, 42, 43, 44};
    const std::vector<uint8_t> payloads[] = {{0x80, 1, 2}, {9, 9}, {4}, {'h', 'e', 'l', 'l', 'o'}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].kind, kinds[i]);
        // Exactly what alice sent, but for the command byte.
        auto expected = *KVRRelayPacket::encode(12 + i, 1, 7, "alice", payloads[i]);
        // Only byte 0 differs: the encoded command 12 + i is replaced by relayed[i].
        expected[0] = relayed[i];
        EXPECT_EQ(got[i].datagram, expected) << kinds[i];
        // Every forwarded datagram comes from the relay's port, not from alice's.
        EXPECT_EQ(got[i].from.port, server.port());
    }
    // Checks that nothing arrived need a pause: 100 ms for any stray datagram to land.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(a.sink->entries().empty()) << "sender got its own media back";
    EXPECT_TRUE(c.sink->entries().empty()) << "another sub-room got the media";

    // After leaving, bob is no longer a receiver.
    EXPECT_TRUE(b.relay->exitRoom());
    a.relay->sendText(reinterpret_cast<const uint8_t*>("x"), 1);
    std::this_thread::sleep_for(100ms);
    // Still the four from before the exit: the text sent after it reached nobody.
    EXPECT_EQ(b.sink->entries().size(), 4u);
    EXPECT_EQ(server.stats().malformed, 0u);
}
INSTANTIATE_TEST_SUITE_P(ReplyCommand, KVRDevRelayForwarding, ::testing::Values(false, true));

TEST(KVRDevRelay, RepliesCarryTheObservedAddressAndGarbageIsCounted) {
    KVRDevRelay server(relayOptions());
    ASSERT_TRUE(server.start());
    KVRUdpProbe p;
    // Twenty bytes, too short to decode.
    p.sendTo(server.port(), std::vector<uint8_t>(20, 1));  // short
    auto truncated = *KVRRelayPacket::encode(12, 1, 7, "p", std::vector<uint8_t>(8));
    // One byte cut, so the header announces more payload than the datagram holds.
    truncated.resize(truncated.size() - 1);
    p.sendTo(server.port(), truncated);                                 // announces more
    p.sendTo(server.port(), *KVRRelayPacket::encode(1, 1, 0, "", {}));  // no id
    p.sendTo(server.port(), 1, 0, "p");
    // Only the well-formed command 1 is answered; the three bad datagrams get no reply.
    auto reply = p.receive();
    ASSERT_TRUE(reply);
    auto d = KVRRelayPacket::decode(reply->bytes);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->header.command, 1);
    EXPECT_EQ(d->header.userID, "p");
    // The reply's payload is the address and port the relay saw the request come from.
    EXPECT_EQ(std::string(d->payload.begin(), d->payload.end()), "127.0.0.1:" + std::to_string(p.port()));
    auto s = server.stats();
    EXPECT_EQ(s.malformed, 3u);
    EXPECT_EQ(s.replies, 1u);
    // Media from a member in no sub-room go nowhere.
    p.sendTo(server.port(), 12, 0, "p", "x");
    // A second address request, with its reply awaited before the unroutable count is read.
    p.sendTo(server.port(), 1, 0, "p");
    ASSERT_TRUE(p.receive());
    EXPECT_EQ(server.stats().unroutable, 1u);
}

TEST(KVRDevRelay, SilentMembersAreForgottenAndAliveChecksKeepThem) {
    std::atomic<int64_t> nowMs{0};
    auto opts = relayOptions();
    // The relay's time is nowMs, so silence is measured without waiting.
    opts.clock = [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); };
    KVRDevRelay server(opts);
    // Members a and b join sub-room 5 with command 31 at time 0.
    for (auto [id, room] : {std::pair{"a", 5}, {"b", 5}}) {
        server.handleDatagram(*KVRRelayPacket::encode(31, 1, room, id, {}), "127.0.0.1", 1);
    }
    nowMs = 20000;
    // Member a's alive check at 20000 ms renews it; b stays last heard at 0.
    server.handleDatagram(*KVRRelayPacket::encode(30, 1, 5, "a", {}), "127.0.0.1", 1);
    // A 30 from a member never registered, from another port.
    server.handleDatagram(*KVRRelayPacket::encode(30, 1, 5, "stranger", {}), "127.0.0.1", 2);
    nowMs = 30001;
    // At 30001 ms b has been silent 30001 ms and goes; a, silent 10001 ms, stays, so the limit
    // lies above 10001 and at most 30001 ms.
    EXPECT_EQ(server.forgetSilentMembers(), 1u);
    EXPECT_EQ(server.membersOf(5), std::vector<std::string>{"a"});  // a stranger's 30 registers nobody
    nowMs = 50001;
    // At 50001 ms a has been silent 30001 ms since its check and goes too.
    EXPECT_EQ(server.forgetSilentMembers(), 1u);
    EXPECT_TRUE(server.members().empty());
}

namespace {
// Two raw members in sub-room 3 of a running relay: "s" sends, "r" receives.
struct RawRoom {
    // A running relay and two probes registered in sub-room 3.
    KVRDevRelay server;
    KVRUdpProbe sender, receiver;
    // Starts the relay, joins "s" and "r" with 31 and waits for each reply, so both are members
    // before anything is sent.
    explicit RawRoom(KVRDevRelay::Options o) : server(std::move(o)) {
        EXPECT_TRUE(server.start());
        for (auto [probe, id] : {std::pair{&sender, "s"}, {&receiver, "r"}}) {
            probe->sendTo(server.port(), 31, 3, id);
            EXPECT_TRUE(probe->receive());
        }
    }
    void send(int n) {
        // Command 15 with payloads "1" to "n" in order, so order, loss and copies show in the
        // text.
        for (int i = 1; i <= n; ++i) sender.sendTo(server.port(), 15, 3, "s", std::to_string(i));
    }
    // Collects until the receiver has been idle for 500 ms.
    std::vector<std::string> received() {
        std::vector<std::string> out;
        while (auto d = receiver.receive(500ms)) out.push_back(payloadText(d->bytes));
        return out;
    }
};
}  // namespace

TEST(KVRDevRelay, FaultSwitches) {
    struct Case {
        const char* name;
        int drop;
        bool reorder, duplicate;
        std::vector<std::string> expected;
    };
    // Reorder swaps each pair; duplicate sends each datagram twice; drop 100 loses all four.
    const Case cases[] = {
        {"none", 0, false, false, {"1", "2", "3", "4"}},
        {"drop all", 100, false, false, {}},
        {"duplicate", 0, false, true, {"1", "1", "2", "2", "3", "3", "4", "4"}},
        {"reorder", 0, true, false, {"2", "1", "4", "3"}},
    };
    for (const auto& c : cases) {
        RawRoom room(relayOptions());
        room.server.setDropPercent(c.drop);
        room.server.setReorder(c.reorder);
        room.server.setDuplicate(c.duplicate);
        room.send(4);
        EXPECT_EQ(room.received(), c.expected) << c.name;
        // Only the drop switch counts drops: all four with it on, none otherwise.
        EXPECT_EQ(room.server.stats().faultDropped, c.drop ? 4u : 0u) << c.name;
    }
}

TEST(KVRDevRelay, EchoSendsMediaBackToItsSenderToo) {
    RawRoom room(relayOptions());
    // With echo on, the sender also gets each of its media datagrams back.
    room.server.setEcho(true);
    room.send(2);
    EXPECT_EQ(room.received(), (std::vector<std::string>{"1", "2"}));
    for (const char* expected : {"1", "2"}) {
        auto d = room.sender.receive(2s);
        ASSERT_TRUE(d);
        auto decoded = KVRRelayPacket::decode(d->bytes);
        ASSERT_TRUE(decoded);
        // The echo carries the relayed command and the sender's own id, as any receiver would get
        // it.
        EXPECT_EQ(decoded->header.command, KVRRelayPacket::relayedCommand(15));
        EXPECT_EQ(decoded->header.userID, "s");
        EXPECT_EQ(payloadText(d->bytes), expected);
    }
    room.server.setEcho(false);
    room.send(1);
    EXPECT_EQ(room.received(), std::vector<std::string>{"1"});
    // With echo off again, the receiver still gets the datagram and the sender nothing within 200
    // ms.
    EXPECT_FALSE(room.sender.receive(200ms));
}

TEST(KVRDevRelay, PartialDropAndHeldDatagramFlushedWhenReorderEnds) {
    auto opts = relayOptions();
    // A fixed seed makes the random drops the same on every run.
    opts.seed = 42;
    RawRoom room(opts);
    room.server.setDropPercent(50);
    room.send(200);
    auto got = room.received();
    auto dropped = room.server.stats().faultDropped;
    // Every one of the 200 datagrams is either forwarded or counted as dropped.
    EXPECT_EQ(got.size() + dropped, 200u);
    // Half are dropped on average; the bounds allow wide spread around 100.
    EXPECT_GT(dropped, 50u);
    EXPECT_LT(dropped, 150u);

    room.server.setDropPercent(0);
    room.server.setReorder(true);
    room.send(1);
    EXPECT_TRUE(room.received().empty());  // held for its partner
    room.server.setReorder(false);
    // Turning reorder off sends the held datagram on without waiting for a partner.
    EXPECT_EQ(room.received(), std::vector<std::string>{"1"});
}
