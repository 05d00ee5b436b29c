#pragma once
// A manual run loop that counts posts, to see that a burst of datagrams costs the main thread one wake-up.
#include <atomic>

#include "platform/synthetic/KVRManualRunLoop.h"

namespace kvrtest {
class CountingRunLoop : public KVRManualRunLoop {
public:
    std::atomic<int> posts{0};
    void post(Task task) override {
        ++posts;
        KVRManualRunLoop::post(std::move(task));
    }
};
}  // namespace kvrtest
