#pragma once
// A one-shot "done" flag that one thread sets and another awaits: a request's end, a connect's outcome.
// The waiter either blocks on it or, on the main thread, serves its loop and lets complete() wake it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class KVRCompletion {
public:
    // Any thread; the first call counts, later ones do nothing.
    void complete();
    bool isDone() const;
    // Blocks the calling thread until complete().
    void wait();
    // The same, for at most `limit`; true when completed.
    bool waitUpTo(std::chrono::milliseconds limit);

    // The waiter's wake, called on the completing thread right after the flag is set. Cleared before the
    // waiter goes away, so a late complete() never reaches a waiter that has left.
    void setWake(std::function<void()> wake);
    void clearWake();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> wake_;
    bool done_ = false;
};
