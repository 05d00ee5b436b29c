/*
 * Keeps the items, drop counts and drain flag in a State that posted drains reach only through a
 * weak pointer. push copies and queues under the mutex and posts a drain only when none is
 * pending; a drain swaps the whole deque out under the lock and calls the consumer outside it, so
 * pushes never wait on a consumer.
 */
#include "relay/KVRRelayDatagramQueue.h"

#include <algorithm>
#include <utility>

#include "app/KVRLog.h"

struct KVRRelayDatagramQueue::State {
    std::string name;
    Consumer consumer;
    std::mutex mutex;
    std::deque<Item> items;
    // Set by the push that posts a drain and cleared by that drain once it has taken the items;
    // while it is true, further pushes only queue.
    bool drainPosted = false;
    uint64_t droppedInBurst = 0;
    uint64_t dropped = 0;
    bool alive = true;  // main thread only
};

KVRRelayDatagramQueue::KVRRelayDatagramQueue(std::shared_ptr<KVRRunLoop> runLoop, std::string name, size_t capacity,
                                             size_t maxDatagram, Consumer consumer)
    : runLoop_(std::move(runLoop)), capacity_(std::max<size_t>(capacity, 1)), maxDatagram_(maxDatagram),
      state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->consumer = std::move(consumer);
}

KVRRelayDatagramQueue::~KVRRelayDatagramQueue() { state_->alive = false; }

void KVRRelayDatagramQueue::push(std::span<const uint8_t> datagram, const KVRRelayAddress& from) {
    Item item{std::vector<uint8_t>(datagram.begin(), datagram.begin() + std::min(datagram.size(), maxDatagram_)), from};
    bool post = false;
    {
        std::lock_guard lock(state_->mutex);
        // With capacity 3 and three items queued, a fourth push drops the first and counts it both
        // for the next drain's log line and in the lifetime total.
        if (state_->items.size() >= capacity_) {
            state_->items.pop_front();
            ++state_->droppedInBurst;
            ++state_->dropped;
        }
        state_->items.push_back(std::move(item));
        post = !std::exchange(state_->drainPosted, true);
    }
    if (!post || !runLoop_) return;
    std::weak_ptr<State> weak = state_;
    runLoop_->post([weak] {
        if (auto state = weak.lock()) drain(state);
    });
}

size_t KVRRelayDatagramQueue::size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
}

uint64_t KVRRelayDatagramQueue::dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

void KVRRelayDatagramQueue::drain() { drain(state_); }

void KVRRelayDatagramQueue::drain(const std::shared_ptr<State>& state) {
    if (!state->alive) return;
    std::deque<Item> items;
    uint64_t dropped = 0;
    {
        std::lock_guard lock(state->mutex);
        items.swap(state->items);
        dropped = std::exchange(state->droppedInBurst, 0);
        // Datagrams queued from here on need a drain of their own.
        state->drainPosted = false;
    }
    if (dropped)
        KVRLog("%s queue full: the %llu oldest datagrams of a burst were dropped", state->name.c_str(),
               static_cast<unsigned long long>(dropped));
    for (const auto& item : items) {
        // A consumer may end the queue's owner; what is left is not delivered.
        if (!state->alive) return;
        if (state->consumer) state->consumer(item);
    }
}
