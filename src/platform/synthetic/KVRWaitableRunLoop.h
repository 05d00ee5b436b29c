#pragma once
// A manual run loop another thread's work can be waited on: the waiting thread sleeps until something is
// posted, then runs it, instead of polling or sleeping for a guessed time.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/synthetic/KVRManualRunLoop.h"

class KVRWaitableRunLoop : public KVRManualRunLoop {
public:
    void post(Task task) override {
        KVRManualRunLoop::post(std::move(task));
        std::lock_guard lock(mutex_);
        ++posted_;
        wake_.notify_all();
    }
    // Runs what was posted once something was; false when nothing came within `limit`.
    bool waitAndRun(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        const bool came = wake_.wait_for(lock, limit, [this] { return posted_ > 0; });
        posted_ = 0;
        lock.unlock();
        runPending();
        return came;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    int posted_ = 0;
};
