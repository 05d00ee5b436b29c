#pragma once
// Received relay datagrams on their way from the relay's receive thread to the main thread. The receive
// thread only copies and queues; the queue posts one drain to the run loop per burst (not one per
// datagram), and the drain hands every queued datagram, in arrival order, to its consumer on the main
// thread. Bounded: when full, the oldest datagram goes, and the drain logs one line for the whole burst.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/KVRRunLoop.h"
#include "relay/KVRRelayDataSink.h"

class KVRRelayDatagramQueue {
public:
    struct Item {
        std::vector<uint8_t> datagram;
        KVRRelayAddress from;
    };
    using Consumer = std::function<void(const Item&)>;

    // `name` labels the log lines; datagrams longer than `maxDatagram` are cut to it.
    KVRRelayDatagramQueue(std::shared_ptr<KVRRunLoop> runLoop, std::string name, size_t capacity, size_t maxDatagram,
                          Consumer consumer);
    // A drain already posted finds the queue gone and does nothing.
    ~KVRRelayDatagramQueue();
    KVRRelayDatagramQueue(const KVRRelayDatagramQueue&) = delete;
    KVRRelayDatagramQueue& operator=(const KVRRelayDatagramQueue&) = delete;

    // Any thread.
    void push(std::span<const uint8_t> datagram, const KVRRelayAddress& from);
    size_t size() const;
    size_t capacity() const { return capacity_; }
    uint64_t dropped() const;

    // Main thread: hands out everything queued (what the posted drain runs).
    void drain();

private:
    struct State;
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<KVRRunLoop> runLoop_;
    size_t capacity_;
    size_t maxDatagram_;
    std::shared_ptr<State> state_;
};
