// Received datagrams on their way to the main thread: one drain per burst, arrival order, and a bound
// that drops the oldest with one log line per burst.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/KVRLog.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVRCountingRunLoop.h"
#include "relay/KVRRelayDatagramQueue.h"
#include "support/KVRTempDir.h"

namespace {
using kvrtest::CountingRunLoop;

std::vector<uint8_t> numbered(uint32_t n) { return {uint8_t(n), uint8_t(n >> 8), 0xAB}; }
uint32_t numberOf(const std::vector<uint8_t>& d) { return d[0] | (uint32_t(d[1]) << 8); }

struct Rig {
    std::shared_ptr<CountingRunLoop> loop = std::make_shared<CountingRunLoop>();
    std::vector<uint32_t> got;
    std::vector<bool> onMain;
    std::unique_ptr<KVRRelayDatagramQueue> queue;
    explicit Rig(size_t capacity, size_t maxDatagram = 64) {
        queue = std::make_unique<KVRRelayDatagramQueue>(loop, "Chat", capacity, maxDatagram,
                                                        [this](const KVRRelayDatagramQueue::Item& item) {
                                                            got.push_back(numberOf(item.datagram));
                                                            onMain.push_back(loop->isMainThread());
                                                        });
    }
    // `count` datagrams pushed from a thread of their own, as the relay's receive thread does.
    void burst(uint32_t first, uint32_t count) {
        std::thread relay([&] {
            for (uint32_t i = first; i < first + count; ++i) queue->push(numbered(i), {"127.0.0.1", 7000});
        });
        relay.join();
    }
};
}  // namespace

TEST(KVRRelayDatagramQueue, ABurstIsOnePostDeliveredInOrderOnTheMainThread) {
    Rig rig(256);
    rig.burst(0, 50);
    EXPECT_TRUE(rig.got.empty());  // nothing before the run loop runs
    EXPECT_EQ(rig.loop->posts, 1);
    rig.loop->runPending();
    ASSERT_EQ(rig.got.size(), 50u);
    for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(rig.got[i], i);
    EXPECT_EQ(std::count(rig.onMain.begin(), rig.onMain.end(), false), 0);
    // The next burst needs, and gets, a drain of its own.
    rig.burst(50, 3);
    EXPECT_EQ(rig.loop->posts, 2);
    rig.loop->runPending();
    EXPECT_EQ(rig.got.size(), 53u);
    EXPECT_EQ(rig.queue->dropped(), 0u);
}

TEST(KVRRelayDatagramQueue, FullQueueDropsTheOldestAndLogsOneLinePerBurst) {
    KVRTempDir docs;
    KVRLogSettings::setDocumentsFolder(docs.str());
    Rig rig(256, 2);  // also cuts each datagram to 2 bytes
    rig.burst(0, 300);
    EXPECT_EQ(rig.queue->size(), 256u);
    rig.loop->runPending();
    ASSERT_EQ(rig.got.size(), 256u);
    EXPECT_EQ(rig.got.front(), 44u);
    EXPECT_EQ(rig.got.back(), 299u);
    EXPECT_EQ(rig.queue->dropped(), 44u);
    rig.burst(300, 260);
    rig.loop->runPending();
    EXPECT_EQ(rig.queue->dropped(), 48u);

    std::ifstream in(KVRLogSettings::currentLogFile());
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        if (line.find("Chat queue full") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << text.str();
    EXPECT_NE(lines[0].find("the 44 oldest"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("the 4 oldest"), std::string::npos) << lines[1];
    KVRLogSettings::reset();
}

TEST(KVRRelayDatagramQueue, ADrainPostedBeforeTheQueueWentDoesNothing) {
    Rig rig(8);
    rig.burst(0, 3);
    rig.queue.reset();
    rig.loop->runPending();
    EXPECT_TRUE(rig.got.empty());
}
