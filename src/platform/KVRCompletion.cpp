/*
 * Keeps one done flag, its condition variable and a wake callback under a single mutex; complete()
 * sets the flag once, releases every waiter, then calls the wake.
 */
#include "platform/KVRCompletion.h"

void KVRCompletion::complete() {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    cv_.notify_all();
    // Under the lock: clearWake() cannot return while the wake is running.
    if (wake_) wake_();
}

bool KVRCompletion::isDone() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void KVRCompletion::wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
}

bool KVRCompletion::waitUpTo(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate's final value is returned, so a completion landing right at the timeout still
    // reads true.
    return cv_.wait_for(lock, limit, [this] { return done_; });
}

void KVRCompletion::setWake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void KVRCompletion::clearWake() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
}
