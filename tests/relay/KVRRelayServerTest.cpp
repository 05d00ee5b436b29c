#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "KVRUdpProbe.h"
#include "app/KVRLog.h"
#include "relay/KVRRelayPacket.h"
#include "platform/KVRCompletion.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "relay/KVRRelayReceiveThread.h"
#include "relay/KVRRelayServer.h"
#include "support/KVREventually.h"
#include "support/KVRRecordingRelaySink.h"

using namespace std::chrono_literals;

namespace {
KVRRelayServer::Options quickOptions() {
    KVRRelayServer::Options o;
    o.bindAddress = "127.0.0.1";
    o.replyWait = 2000ms;
    o.aliveInterval = 3600s;  // out of the way unless a test wants it
    return o;
}

struct Seen {
    uint8_t command, subCommand;
    int32_t subRoom;
    std::string id;
    std::vector<uint8_t> payload;
};
Seen parse(const KVRUdpProbe::Datagram& d) {
    auto p = KVRRelayPacket::decode(d.bytes);
    EXPECT_TRUE(p);
    if (!p) return {};
    EXPECT_EQ(d.bytes[2], 0);
    EXPECT_EQ(d.bytes[3], 0);
    return {p->header.command,
            p->header.subCommand,
            p->header.subRoomNo,
            p->header.userID,
            {p->payload.begin(), p->payload.end()}};
}

// Answers each request the probe receives with the same command.
std::thread answerOnce(KVRUdpProbe& relay, std::vector<Seen>& seen) {
    return std::thread([&relay, &seen] {
        auto d = relay.receiveSkippingAlive();
        if (!d) return;
        seen.push_back(parse(*d));
        relay.sendTo(d->fromPort, d->bytes[0], 0, "relay");
    });
}

size_t logCount(const std::string& text) {
    std::ifstream f(KVRLogSettings::currentLogFile());
    std::stringstream ss;
    ss << f.rdbuf();
    std::string all = ss.str();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}
}  // namespace

TEST(KVRRelayServer, SubRoomInHeaderFollowsEnterAndExit) {
    KVRUdpProbe relay;
    auto client = KVRRelayServer::initWithDelegateEx(quickOptions());
    ASSERT_TRUE(client);
    EXPECT_NE(client->localPort(), 0);
    const std::string id = "abcdefghijklmnopqrstuvw";
    client->setInfo(id, "127.0.0.1", 0x10000 + relay.port());  // only the low 16 bits are the port

    // Media go out before registration, in sub-room 0.
    const uint8_t voice[] = {1, 2, 3};
    client->sendAudio(voice, sizeof voice);
    auto before = parse(*relay.receive());
    EXPECT_EQ(before.command, 12);
    EXPECT_EQ(before.subCommand, 1);
    EXPECT_EQ(before.subRoom, 0);
    EXPECT_EQ(before.id, id);
    EXPECT_EQ(before.payload, std::vector<uint8_t>(voice, voice + 3));

    std::vector<Seen> seen;
    auto t = answerOnce(relay, seen);
    EXPECT_TRUE(client->getNATInfo());
    t.join();
    EXPECT_TRUE(client->isConnectedEx());
    t = answerOnce(relay, seen);
    EXPECT_TRUE(client->enterRoom(7));
    t.join();
    client->sendPacket(0x1f0f, 0x0201, "chat");  // only the low bytes reach the wire
    auto inRoom = parse(*relay.receiveSkippingAlive());
    t = answerOnce(relay, seen);
    EXPECT_TRUE(client->exitRoom());
    t.join();
    client->sendVideo(voice, sizeof voice);
    auto after = parse(*relay.receiveSkippingAlive());

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].command, 1);
    EXPECT_EQ(seen[0].subRoom, 0);
    EXPECT_TRUE(seen[0].payload.empty());
    EXPECT_EQ(seen[1].command, 31);
    EXPECT_EQ(seen[1].subRoom, 7);
    EXPECT_EQ(seen[2].command, 32);
    EXPECT_EQ(seen[2].subRoom, 0);
    EXPECT_EQ(inRoom.command, 15);
    EXPECT_EQ(inRoom.subCommand, 1);
    EXPECT_EQ(inRoom.subRoom, 7);
    EXPECT_EQ(std::string(inRoom.payload.begin(), inRoom.payload.end()), "chat");
    EXPECT_EQ(after.command, 13);
    EXPECT_EQ(after.subRoom, 0);
    EXPECT_EQ(client->mySubRoomNo(), 0);
}

TEST(KVRRelayServer, SilentRelayFailsRequestsAndLateReplyCompletesNextWait) {
    KVRUdpProbe relay;
    auto opts = quickOptions();
    opts.replyWait = 50ms;
    auto client = KVRRelayServer::initWithDelegateEx(opts);
    client->setInfo("u1", "127.0.0.1", relay.port());

    // Not registered: enter and exit send nothing.
    EXPECT_FALSE(client->enterRoom(3));
    EXPECT_FALSE(client->exitRoom());
    EXPECT_FALSE(client->getNATInfo());
    EXPECT_FALSE(client->isConnectedEx());
    auto first = relay.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes[0], 1);
    EXPECT_FALSE(relay.receive(100ms)) << "enter/exit went out while unregistered";

    // The NAT reply comes too late; the next NAT request succeeds on it at once, unanswered.
    relay.sendTo(first->fromPort, 50, 0, "relay");
    client->setReplyWait(10s);
    std::this_thread::sleep_for(100ms);  // let the late reply land before the request
    EXPECT_TRUE(client->getNATInfo());
    EXPECT_TRUE(client->isConnectedEx());

    // Enter times out but keeps the number; a late 31 then lets exit succeed without its own answer.
    client->setReplyWait(50ms);
    EXPECT_FALSE(client->enterRoom(9));
    EXPECT_EQ(client->mySubRoomNo(), 9);
    relay.sendTo(first->fromPort, 31, 9, "relay");
    std::this_thread::sleep_for(100ms);
    client->setReplyWait(10s);
    EXPECT_TRUE(client->exitRoom());
    EXPECT_EQ(client->mySubRoomNo(), 0);
}

// On the main thread a request waits with the loop served: the window keeps painting while a slow relay
// answers (or never does), and the answer still ends the wait.
TEST(KVRRelayServer, MainThreadRequestsServeTheLoopWhileTheyWait) {
    class ServingLoop : public KVRManualRunLoop {
    public:
        void waitFor(KVRCompletion& done) override {
            ++waits;
            while (!done.isDone()) {
                ++served;  // a turn of the loop: painting, other threads' hand-offs
                std::this_thread::sleep_for(1ms);
            }
        }
        std::atomic<int> waits{0}, served{0};
    };
    auto loop = std::make_shared<ServingLoop>();
    KVRUdpProbe relay;
    auto opts = quickOptions();
    opts.waitLoop = loop;
    auto client = KVRRelayServer::initWithDelegateEx(opts);
    client->setInfo("u1", "127.0.0.1", relay.port());

    std::vector<Seen> seen;
    auto answer = std::thread([&relay, &seen] {
        auto d = relay.receiveSkippingAlive();
        if (!d) return;
        seen.push_back(parse(*d));
        std::this_thread::sleep_for(50ms);  // a relay that takes its time
        relay.sendTo(d->fromPort, d->bytes[0], 0, "relay");
    });
    EXPECT_TRUE(client->getNATInfo());
    answer.join();
    EXPECT_EQ(loop->waits, 1);
    EXPECT_GT(loop->served, 10);

    // Unanswered: the wait ends at its limit, in the loop as well.
    client->setReplyWait(100ms);
    EXPECT_FALSE(client->enterRoom(4));
    EXPECT_EQ(loop->waits, 2);
}

// On loopback an instant answer can land between the request's send and the start of its wait; such a
// reply must still complete that wait rather than leave it to time out. The first request of a client is
// the one at risk (nothing has waited yet), so fresh clients register, then one makes many requests.
TEST(KVRRelayServer, InstantRepliesCompleteEveryRequest) {
    KVRUdpProbe relay;
    constexpr int kClients = 20;
    constexpr int kRounds = 100;
    std::thread answerer([&relay] {
        for (int i = 0; i < kClients + 2 * kRounds; ++i) {
            auto d = relay.receiveSkippingAlive();
            if (!d) return;
            relay.sendTo(d->fromPort, d->bytes[0], 0, "relay");
        }
    });
    int answered = 0;
    std::shared_ptr<KVRRelayServer> client;
    for (int c = 0; c < kClients; ++c) {
        client = KVRRelayServer::initWithDelegateEx(quickOptions());
        client->setInfo("u1", "127.0.0.1", relay.port());
        client->setReplyWait(10s);
        answered += client->getNATInfo();
    }
    for (int i = 0; i < kRounds; ++i) answered += client->enterRoom(i + 1) + client->exitRoom();
    answerer.join();
    EXPECT_EQ(answered, kClients + 2 * kRounds);
    EXPECT_NE(client->waiting(10ms), 0) << "a reply was counted twice";
}

TEST(KVRRelayServer, StrayReplyFloodIsCapped) {
    KVRUdpProbe relay;
    auto client = KVRRelayServer::initWithDelegateEx(quickOptions());
    client->setInfo("u1", "127.0.0.1", relay.port());
    EXPECT_NE(client->waiting(10ms), 0);  // creates the semaphore
    for (int i = 0; i < 50; ++i)
        client->udpSocket(*KVRRelayPacket::encode(50, 2, 0, "r", {}), {"127.0.0.1", relay.port()});
    int granted = 0;
    while (client->waiting(10ms) == 0) ++granted;
    EXPECT_GT(granted, 0);
    EXPECT_LT(granted, 50);
}

TEST(KVRRelayServer, ReceiveClassifiesByCommand) {
    auto client = KVRRelayServer::initWithDelegateEx(quickOptions());
    auto sink = std::make_shared<KVRRecordingRelaySink>();
    client->setDataSink(sink);
    client->setInfo("u1", "127.0.0.1", 4000);
    const std::pair<uint8_t, const char*> table[] = {
        {12, "audio"}, {41, "audio"}, {13, "video"}, {42, "video"}, {14, "doc"},   {43, "doc"},
        {15, "text"},  {44, "text"},  {30, nullptr}, {0, nullptr},  {99, nullptr}, {255, nullptr},
    };
    std::vector<std::string> expected;
    for (auto [command, kind] : table) {
        auto d = *KVRRelayPacket::encode(command, 1, 4, "peer", std::vector<uint8_t>{command, 0xaa});
        d.push_back(0xee);  // beyond the announced payload: not handed on
        client->udpSocket(d, {"127.0.0.1", 4000});
        if (kind) expected.push_back(kind);
    }
    auto got = sink->entries();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i]);
        EXPECT_EQ(got[i].datagram.size(), KVRRelayPacket::kHeaderSize + 2);
        EXPECT_EQ(got[i].from.port, 4000);
    }
    // Replies are kept, whole, and never reach the sink.
    auto reply = *KVRRelayPacket::encode(31, 2, 4, "relay", std::vector<uint8_t>{'o', 'k'});
    client->udpSocket(reply, {"127.0.0.1", 4000});
    EXPECT_EQ(client->receivedData(), reply);
    EXPECT_EQ(sink->entries().size(), expected.size());
    EXPECT_EQ(client->droppedDatagrams(), 0u);
}

TEST(KVRRelayServer, MalformedDatagramsAreCountedAndLoggedSparingly) {
    auto opts = quickOptions();
    opts.dropLogEvery = 10;
    auto client = KVRRelayServer::initWithDelegateEx(opts);
    auto sink = std::make_shared<KVRRecordingRelaySink>();
    client->setDataSink(sink);
    KVRUdpProbe peer;
    client->setInfo("u1", "127.0.0.1", peer.port());  // the probe plays the relay
    auto good = *KVRRelayPacket::encode(41, 1, 1, "peer", std::vector<uint8_t>(10, 7));
    // Over the real socket: short datagrams and ones announcing more payload than they carry.
    peer.sendTo(client->localPort(), std::vector<uint8_t>{});
    peer.sendTo(client->localPort(), std::vector<uint8_t>{12});
    peer.sendTo(client->localPort(), std::vector<uint8_t>(good.begin(), good.begin() + 33));
    peer.sendTo(client->localPort(), std::vector<uint8_t>(good.begin(), good.end() - 1));
    peer.sendTo(client->localPort(), good);
    ASSERT_TRUE(kvrtest::eventually([&] { return sink->count() >= 1; }, std::chrono::seconds(3)));
    EXPECT_EQ(sink->count(), 1u);
    EXPECT_EQ(client->droppedDatagrams(), 4u);
    for (int i = 0; i < 16; ++i) client->udpSocket(std::vector<uint8_t>(5, 41), {"127.0.0.1", peer.port()});
    EXPECT_EQ(client->droppedDatagrams(), 20u);
    EXPECT_EQ(logCount("relay: dropped a datagram"), 3u);  // the 1st, 10th and 20th
    EXPECT_EQ(sink->entries().size(), 1u);
}

TEST(KVRRelayServer, OverlongUserIDSendsNothingAndLogsOnce) {
    KVRUdpProbe relay;
    auto client = KVRRelayServer::initWithDelegateEx(quickOptions());
    client->setInfo(std::string(24, 'x'), "127.0.0.1", relay.port());
    const uint8_t b[] = {1};
    for (int i = 0; i < 3; ++i) client->sendAudio(b, 1);
    client->sendPacket(1, 1, "x");
    EXPECT_FALSE(relay.receive(100ms));
    EXPECT_EQ(client->sentDatagrams(), 0u);
    EXPECT_EQ(logCount("does not fit"), 1u);
    // An oversize payload is refused too, rather than wrapping the 16-bit length.
    client->setInfo("ok", "127.0.0.1", relay.port());
    std::vector<uint8_t> big(70000, 1);
    client->sendVideo(big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_FALSE(relay.receive(100ms));
}

TEST(KVRRelayServer, KeepAliveStartsWithRegistration) {
    KVRUdpProbe relay;
    auto opts = quickOptions();
    opts.aliveInterval = 20ms;
    auto client = KVRRelayServer::initWithDelegateEx(opts);
    client->setInfo("u1", "127.0.0.1", relay.port());
    client->sendAliveCheck();  // unregistered: nothing
    EXPECT_FALSE(relay.receive(100ms));
    std::vector<Seen> seen;
    auto t = answerOnce(relay, seen);
    ASSERT_TRUE(client->getNATInfo());
    t.join();
    int alive = 0;
    while (alive < 3) {
        auto d = relay.receive();
        ASSERT_TRUE(d);
        auto s = parse(*d);
        EXPECT_EQ(s.command, 30);
        EXPECT_TRUE(s.payload.empty());
        ++alive;
    }
}

TEST(KVRRelayServer, ConcurrentSendersProduceWholeDatagrams) {
    KVRUdpProbe relay;
    auto client = KVRRelayServer::initWithDelegateEx(quickOptions());
    client->setInfo("u1", "127.0.0.1", relay.port());
    constexpr int kThreads = 4, kEach = 30;  // stays within the probe's socket buffer
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            std::vector<uint8_t> payload(40 + t * 10, static_cast<uint8_t>(t));
            for (int i = 0; i < kEach; ++i) client->sendPacket(12 + t, 1, payload.data(), payload.size());
        });
    for (auto& s : senders) s.join();
    int counts[kThreads] = {};
    for (int i = 0; i < kThreads * kEach; ++i) {
        auto d = relay.receive();
        ASSERT_TRUE(d) << "after " << i;
        auto s = parse(*d);
        int t = s.command - 12;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(s.payload, std::vector<uint8_t>(40 + t * 10, static_cast<uint8_t>(t)));
        ++counts[t];
    }
    for (int c : counts) EXPECT_EQ(c, kEach);
}

// Voice goes out from the send thread itself: a consumer that holds the receive thread (a slow sink
// callback) must not hold back what the client sends meanwhile.
TEST(KVRRelayServer, SendsLeaveWhileTheReceiveThreadIsBusy) {
    struct BlockingSink : KVRRelayDataSink {
        std::mutex mutex;
        std::condition_variable cv;
        bool entered = false, release = false;
        void receivedAudioData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
        void receivedVideoData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
        void receivedDocmentData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
        void receivedTextData(std::span<const uint8_t>, const KVRRelayAddress&) override {
            std::unique_lock lock(mutex);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
    };
    KVRUdpProbe relay;
    auto client = KVRRelayServer::initWithDelegateEx(quickOptions());
    auto sink = std::make_shared<BlockingSink>();
    client->setDataSink(sink);
    client->setInfo("u1", "127.0.0.1", relay.port());
    relay.sendTo(client->localPort(), 44, 1, "peer", "hold");
    {
        std::unique_lock lock(sink->mutex);
        ASSERT_TRUE(sink->cv.wait_for(lock, 2s, [&] { return sink->entered; }));
    }
    const uint8_t voice[] = {1, 0, 0, 0, 9};
    client->sendAudio(voice, sizeof voice);
    auto d = relay.receive(1000ms);
    {
        std::lock_guard lock(sink->mutex);
        sink->release = true;
    }
    sink->cv.notify_all();
    ASSERT_TRUE(d);
    EXPECT_EQ(parse(*d).command, 12);
    EXPECT_EQ(parse(*d).payload, std::vector<uint8_t>(std::begin(voice), std::end(voice)));
}

// Only the relay's address and port are heard. A stranger on another port (on this very host, so the
// address alone would not tell) can neither inject media nor end the NAT or enter wait with a forged
// reply; what it sends is counted and logged once per burst.
TEST(KVRRelayServer, DatagramsFromAnyoneButTheRelayAreIgnored) {
    auto now = std::chrono::steady_clock::now();
    auto opts = quickOptions();
    opts.replyWait = 300ms;
    opts.foreignQuiet = 10s;
    opts.clock = [&now] { return now; };
    KVRUdpProbe relay, stranger;
    auto client = KVRRelayServer::initWithDelegateEx(opts);
    auto sink = std::make_shared<KVRRecordingRelaySink>();
    client->setDataSink(sink);
    client->setInfo("u1", "127.0.0.1", relay.port());
    const size_t logged = logCount("relay: ignoring datagrams from 127.0.0.1:" + std::to_string(stranger.port()));

    // Forged replies race the NAT request; the wait still times out.
    std::atomic<bool> forging{true};
    std::thread forger([&] {
        while (forging) {
            stranger.sendTo(client->localPort(), KVRRelayCommand::kReply, 0, "relay");
            std::this_thread::sleep_for(2ms);
        }
    });
    EXPECT_FALSE(client->getNATInfo());
    forging = false;
    forger.join();
    for (uint8_t command : {KVRRelayCommand::kRelayedText, KVRRelayCommand::kRelayedDoc, KVRRelayCommand::kRelayedAudio,
                            KVRRelayCommand::kEnterRoom})
        stranger.sendTo(client->localPort(), command, 0, "lect1", "spoof");
    relay.sendTo(client->localPort(), KVRRelayCommand::kRelayedText, 0, "lect1", "real");
    ASSERT_TRUE(kvrtest::eventually([&] { return sink->count() >= 1; }, 3s));
    ASSERT_TRUE(kvrtest::eventually([&] { return client->foreignDatagrams() >= 5; }, 3s));
    const uint64_t foreign = client->foreignDatagrams();
    EXPECT_EQ(sink->count(), 1u);
    const auto heard = sink->entries()[0].datagram;
    EXPECT_EQ(std::string(heard.end() - 4, heard.end()), "real");
    EXPECT_NE(client->waiting(10ms), 0) << "a forged reply was kept for the next request";
    EXPECT_EQ(logCount("relay: ignoring datagrams from 127.0.0.1:" + std::to_string(stranger.port())), logged + 1);

    // After a quiet spell the next burst is logged again, once; the relay's own reply still registers.
    now += 11s;
    stranger.sendTo(client->localPort(), KVRRelayCommand::kRelayedText, 0, "x", "again");
    stranger.sendTo(client->localPort(), KVRRelayCommand::kRelayedText, 0, "x", "again");
    ASSERT_TRUE(kvrtest::eventually([&] { return client->foreignDatagrams() == foreign + 2; }, 3s));
    EXPECT_EQ(logCount("relay: ignoring datagrams from 127.0.0.1:" + std::to_string(stranger.port())), logged + 2);
    client->setReplyWait(3s);
    std::vector<Seen> seen;
    auto t = answerOnce(relay, seen);
    EXPECT_TRUE(client->getNATInfo());
    t.join();
}

// A burst larger than one receive batch, with a stranger's datagrams in between: every one of the relay's
// arrives once, whole and in order, each judged by its own sender.
TEST(KVRRelayServer, ABurstArrivesWholeInOrderEachByItsOwnSender) {
    KVRUdpProbe relay, stranger;
    auto client = KVRRelayServer::initWithDelegateEx(quickOptions());
    auto sink = std::make_shared<KVRRecordingRelaySink>();
    client->setDataSink(sink);
    client->setInfo("u1", "127.0.0.1", relay.port());
    constexpr int kBurst = 100;
    for (int i = 0; i < kBurst; ++i) {
        relay.sendTo(client->localPort(), KVRRelayCommand::kRelayedText, 0, "lect1", std::string(1 + i, 'a' + i % 26));
        if (i % 7 == 0) stranger.sendTo(client->localPort(), KVRRelayCommand::kRelayedText, 0, "x", "spoof");
    }
    ASSERT_TRUE(kvrtest::eventually([&] { return sink->count() >= size_t(kBurst); }, 5s)) << sink->count();
    ASSERT_TRUE(kvrtest::eventually([&] { return client->foreignDatagrams() >= 15; }, 3s));
    const auto got = sink->entries();
    ASSERT_EQ(got.size(), size_t(kBurst));
    for (int i = 0; i < kBurst; ++i) {
        const auto& d = got[size_t(i)].datagram;
        ASSERT_EQ(d.size(), KVRRelayPacket::kHeaderSize + 1 + size_t(i)) << i;
        EXPECT_EQ(d.back(), 'a' + i % 26) << i;
        EXPECT_EQ(got[size_t(i)].from.port, relay.port());
        EXPECT_EQ(got[size_t(i)].from.ip, "127.0.0.1");
    }
}

// Clients sharing one receive thread each hear only what reaches their own socket; one that goes while a
// burst is still reaching it takes nothing of the others' with it, and their requests still get answers.
TEST(KVRRelayServer, ClientsSharingAReceiveThreadStayApart) {
    KVRUdpProbe relay;
    auto options = quickOptions();
    options.receiveThread = std::make_shared<KVRRelayReceiveThread>();
    constexpr int kClients = 3;
    constexpr int kRounds = 20;
    std::vector<std::shared_ptr<KVRRelayServer>> clients;
    std::vector<std::shared_ptr<KVRRecordingRelaySink>> sinks;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(KVRRelayServer::initWithDelegateEx(options));
        ASSERT_TRUE(clients.back());
        sinks.push_back(std::make_shared<KVRRecordingRelaySink>());
        clients.back()->setDataSink(sinks.back());
        clients.back()->setInfo("u" + std::to_string(i), "127.0.0.1", relay.port());
    }
    for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < kClients; ++i)
            relay.sendTo(clients[size_t(i)]->localPort(), KVRRelayCommand::kRelayedText, 0, "lect1",
                         std::string(1, char('a' + i)));
    for (int i = 0; i < kClients; ++i) {
        const auto& sink = *sinks[size_t(i)];
        ASSERT_TRUE(kvrtest::eventually([&] { return sink.count() >= size_t(kRounds); }, 5s)) << i;
        for (const auto& e : sink.entries()) EXPECT_EQ(e.datagram.back(), 'a' + i) << i;
        EXPECT_EQ(sink.count(), size_t(kRounds)) << i;
    }

    for (int k = 0; k < 200; ++k)
        relay.sendTo(clients[0]->localPort(), KVRRelayCommand::kRelayedText, 0, "lect1", "late");
    clients[0].reset();
    relay.sendTo(clients[1]->localPort(), KVRRelayCommand::kRelayedText, 0, "lect1", "after");
    ASSERT_TRUE(kvrtest::eventually([&] { return sinks[1]->count() == size_t(kRounds) + 1; }, 5s));
    EXPECT_EQ(sinks[1]->entries().back().datagram.back(), 'r');
    std::vector<Seen> seen;
    auto t = answerOnce(relay, seen);
    EXPECT_TRUE(clients[2]->getNATInfo());
    t.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, "u2");
}

// Leaving does not wait out the whole reply wait for an answer nobody needs: a relay that stays silent
// holds exitRoom only for the exit wait.
TEST(KVRRelayServer, ExitWaitsOnlyTheExitWaitForASilentRelay) {
    KVRUdpProbe relay;
    auto opts = quickOptions();
    opts.replyWait = 120s;
    opts.exitWait = 50ms;
    auto client = KVRRelayServer::initWithDelegateEx(opts);
    client->setInfo("u1", "127.0.0.1", relay.port());
    std::vector<Seen> seen;
    auto t = answerOnce(relay, seen);
    ASSERT_TRUE(client->getNATInfo());
    t.join();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->exitRoom());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "waited for the reply wait, not the exit wait";
    auto exit = relay.receiveSkippingAlive();
    ASSERT_TRUE(exit);
    EXPECT_EQ(parse(*exit).command, KVRRelayCommand::kExitRoom);
}
