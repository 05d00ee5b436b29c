/*
 * The methods share one mutex-guarded state: an exists flag, a count capped at maxPending_, a
 * generation counter that renew() bumps, and an aborted flag that stays set until reset(). wait()
 * records the generation on entry, so a renew() during the wait wakes it as Aborted, not as
 * Signalled. signal() and renew() notify after releasing the lock, so a woken waiter can take the
 * mutex at once.
 */
#include "control/KVRReplySemaphore.h"

void KVRReplySemaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        if (!exists_) return;
        if (count_ < maxPending_) ++count_;
    }
    cv_.notify_all();
}

void KVRReplySemaphore::ensure() {
    std::lock_guard lock(mutex_);
    if (!exists_) {
        exists_ = true;
        count_ = 0;
    }
}

void KVRReplySemaphore::renew() {
    {
        std::lock_guard lock(mutex_);
        exists_ = true;
        count_ = 0;
        ++generation_;
    }
    cv_.notify_all();
}

KVRReplySemaphore::WaitResult KVRReplySemaphore::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!exists_) {
        exists_ = true;
        count_ = 0;
    }
    const uint64_t generation = generation_;
    auto ready = [&] { return aborted_ || count_ > 0 || generation_ != generation; };
    if (timeout.count() <= 0) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, timeout, ready)) {
        return WaitResult::TimedOut;
    }
    // A pending signal of the same generation wins even when aborted_ is set. After a renew() the
    // wait reports Aborted and leaves any signal given since then on the fresh semaphore, for the
    // next wait.
    if (count_ > 0 && generation_ == generation) {
        --count_;
        return WaitResult::Signalled;
    }
    return WaitResult::Aborted;
}

bool KVRReplySemaphore::tryTake() {
    std::lock_guard lock(mutex_);
    if (!exists_ || count_ == 0) return false;
    --count_;
    return true;
}

bool KVRReplySemaphore::isAborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

void KVRReplySemaphore::abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    cv_.notify_all();
}

void KVRReplySemaphore::reset() {
    std::lock_guard lock(mutex_);
    aborted_ = false;
}

bool KVRReplySemaphore::exists() const {
    std::lock_guard lock(mutex_);
    return exists_;
}

int KVRReplySemaphore::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}
