#pragma once
// Scroll positions received from the page's owner, replayed one per tick on the main thread so that a
// burst plays back in order. Bounded: a sender faster than the replay would otherwise leave followers
// ever further behind, so beyond kCapacity the oldest positions go (the lag stays under kCapacity ticks).
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/KVRRunLoop.h"

class KVRWebScrollQueue {
public:
    struct Position {
        int x = 0;
        int y = 0;
        bool operator==(const Position&) const = default;
    };
    static constexpr size_t kCapacity = 30;
    static constexpr std::chrono::milliseconds kTick{100};
    using Apply = std::function<void(Position)>;

    KVRWebScrollQueue(std::shared_ptr<KVRRunLoop> runLoop, Apply apply);
    ~KVRWebScrollQueue();
    KVRWebScrollQueue(const KVRWebScrollQueue&) = delete;
    KVRWebScrollQueue& operator=(const KVRWebScrollQueue&) = delete;

    // Any thread.
    void push(Position position);
    size_t size() const;
    // Largest number of waiting positions seen since the start (benchmarks read it).
    size_t largestBacklog() const;

    // Main thread: the repeating tick; starting twice keeps one timer.
    void start();
    void stop();

private:
    void tick();

    std::shared_ptr<KVRRunLoop> runLoop_;
    Apply apply_;
    mutable std::mutex mutex_;
    std::deque<Position> positions_;
    size_t largest_ = 0;
    KVRRunLoop::TimerId timer_ = 0;
};
