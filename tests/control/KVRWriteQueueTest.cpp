// The write queue shared by the control client and the development server, on a loopback connection.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include "control/KVRWriteQueue.h"

using asio::ip::tcp;

namespace {
// A connected loopback pair: `writer` belongs to the io thread, `reader` is read blocking by the test.
struct LoopbackPair {
    asio::io_context io;
    tcp::socket writer{io};
    asio::io_context readerIo;
    tcp::socket reader{readerIo};

    LoopbackPair() {
        tcp::acceptor acceptor(readerIo, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        writer.connect(acceptor.local_endpoint());
        acceptor.accept(reader);
    }
};

// Message: sender (1 byte), sequence (4), length (4), then `length` copies of the sequence's low byte.
std::vector<uint8_t> message(uint8_t sender, uint32_t sequence, uint32_t length) {
    std::vector<uint8_t> m(9 + length, static_cast<uint8_t>(sequence));
    m[0] = sender;
    std::memcpy(&m[1], &sequence, 4);
    std::memcpy(&m[5], &length, 4);
    return m;
}
}  // namespace

TEST(KVRWriteQueue, ManyConcurrentSendersArriveWholeAndInOrder) {
    LoopbackPair pair;
    std::atomic<int> drained{0};
    KVRWriteQueue queue(pair.writer, {.failed = {}, .drained = [&] { ++drained; }, .keepAlive = {}});
    auto work = asio::make_work_guard(pair.io);
    std::thread ioThread([&] { pair.io.run(); });

    // Large messages next to small ones: a second write started while one is in flight would
    // interleave with it on the stream as soon as the socket buffer fills.
    constexpr int kSenders = 6;
    constexpr uint32_t kPerSender = 60;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (uint32_t i = 0; i < kPerSender; ++i) {
                const uint32_t length = (i % 7 == 0) ? 200000 : 1 + (i * 37) % 3000;
                asio::post(pair.io, [&queue, m = message(static_cast<uint8_t>(s), i, length)]() mutable {
                    queue.push(std::move(m));
                });
            }
        });

    std::map<uint8_t, uint32_t> next;
    size_t received = 0;
    while (received < kSenders * kPerSender) {
        uint8_t head[9];
        asio::read(pair.reader, asio::buffer(head));
        uint32_t sequence, length;
        std::memcpy(&sequence, head + 1, 4);
        std::memcpy(&length, head + 5, 4);
        ASSERT_LT(head[0], kSenders);
        ASSERT_EQ(sequence, next[head[0]]) << "sender " << int(head[0]) << " out of order";
        ASSERT_LE(length, 200000u);
        std::vector<uint8_t> body(length);
        asio::read(pair.reader, asio::buffer(body));
        for (uint8_t b : body) ASSERT_EQ(b, static_cast<uint8_t>(sequence)) << "bytes of two messages mixed";
        ++next[head[0]];
        ++received;
    }
    for (auto& t : senders) t.join();

    std::promise<std::pair<bool, size_t>> state;
    asio::post(pair.io, [&] { state.set_value({queue.busy(), queue.pendingBytes()}); });
    auto [busy, pending] = state.get_future().get();
    EXPECT_FALSE(busy);
    EXPECT_EQ(pending, 0u);
    EXPECT_GE(drained.load(), 1);
    work.reset();
    ioThread.join();
}

TEST(KVRWriteQueue, AFailedWriteIsReportedOnceAndEmptiesTheQueue) {
    LoopbackPair pair;
    std::atomic<int> failures{0};
    KVRWriteQueue queue(pair.writer,
                        {.failed = [&](const asio::error_code&) { ++failures; }, .drained = {}, .keepAlive = {}});
    pair.reader.close();
    // Writes into a connection the peer closed fail within a few buffers (reset by the peer).
    for (int i = 0; i < 50 && failures == 0; ++i) {
        queue.push(std::vector<uint8_t>(100000, 1));
        queue.push(std::vector<uint8_t>(10, 2));
        pair.io.restart();
        pair.io.run();
    }
    EXPECT_EQ(failures.load(), 1);
    EXPECT_FALSE(queue.busy());
    EXPECT_EQ(queue.pendingBytes(), 0u);
}

TEST(KVRWriteQueue, ClearIgnoresTheWriteInFlight) {
    LoopbackPair pair;
    int drained = 0;
    KVRWriteQueue queue(pair.writer, {.failed = {}, .drained = [&] { ++drained; }, .keepAlive = {}});
    queue.push({1, 2, 3});
    queue.clear();
    queue.push({4, 5});
    pair.io.run();
    EXPECT_EQ(drained, 1) << "the cleared write's completion counted";
    uint8_t got[5];
    asio::read(pair.reader, asio::buffer(got));
    EXPECT_EQ(got[3], 4);
    EXPECT_EQ(got[4], 5);
}
