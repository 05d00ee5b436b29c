/*
 * A mutex-guarded deque is filled from any thread and drained by one repeating run-loop timer, one
 * position per 100 ms tick. A full backlog of 30 takes 3 seconds to replay.
 */
#include "web/KVRWebScrollQueue.h"

#include "app/KVRLog.h"

KVRWebScrollQueue::KVRWebScrollQueue(std::shared_ptr<KVRRunLoop> runLoop, Apply apply)
    : runLoop_(std::move(runLoop)), apply_(std::move(apply)) {}

KVRWebScrollQueue::~KVRWebScrollQueue() { stop(); }

void KVRWebScrollQueue::push(Position position) {
    std::lock_guard lock(mutex_);
    // The 31st waiting position evicts the oldest, so the backlog, and largest_, never exceed
    // kCapacity.
    if (positions_.size() >= kCapacity) positions_.pop_front();
    positions_.push_back(position);
    largest_ = std::max(largest_, positions_.size());
}

size_t KVRWebScrollQueue::size() const {
    std::lock_guard lock(mutex_);
    return positions_.size();
}

size_t KVRWebScrollQueue::largestBacklog() const {
    std::lock_guard lock(mutex_);
    return largest_;
}

void KVRWebScrollQueue::start() {
    if (timer_ || !runLoop_) return;
    timer_ = runLoop_->startTimer(kTick, true, [this] { tick(); });
}

void KVRWebScrollQueue::stop() {
    if (timer_ && runLoop_) runLoop_->cancelTimer(timer_);
    // Zero marks no timer, which lets start run again; the destructor stops it because the
    // callback holds `this`.
    timer_ = 0;
}

void KVRWebScrollQueue::tick() {
    Position next;
    {
        std::lock_guard lock(mutex_);
        if (positions_.empty()) return;
        next = positions_.front();
        positions_.pop_front();
    }
    // Applied outside the lock: the page may take its time and the relay thread must not wait for it.
    if (apply_) apply_(next);
}
