#pragma once
// The server events waiting for the dispatcher's tick. Any participant can make the server fan events out
// to everyone (a state published again and again, commands to the whole room, private messages), so the
// queue is bounded, and events that change the room (users entering and leaving, the state, forced
// log-outs and kick-outs) wait in a lane of their own that the tick serves first: a backlog of messages
// never holds a kick-out or a rights change back. Each lane keeps arrival order.
//
// Threads: push on the control socket thread, pop on the main thread.
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "control/KVRControlPacket.h"

class KVRServerEventQueue {
public:
    struct Limits {
        size_t eventsPerLane = 4096;
        size_t bytesPerLane = 4u << 20;
        // A state replaces its publisher's queued one only once the lane holds more than this (half a
        // second of ticks): short of a backlog every state is handled, each with its own notices.
        size_t replaceStatesAbove = 5;
    };
    enum class Lane { Room, Other };

    KVRServerEventQueue() = default;
    explicit KVRServerEventQueue(Limits limits) : limits_(limits) {}

    // Where an event waits, and what it replaces: a state from the same publisher (the state is whole, the
    // newer one says all; only in a backlog) or a kick-out from the same sender. Empty key: nothing.
    // Vital events (states, kick-outs, forced log-outs) are few by nature, at most one per sender once
    // replaced: they still find room when users entering and leaving have filled their lane.
    struct Slot {
        Lane lane = Lane::Other;
        std::string key;
        bool vital = false;
    };
    static Slot slotOf(const KVRControlPacket& packet);

    // False when the lane is full and the event was dropped (logged once per burst).
    bool push(const KVRControlPacket& packet);
    // The oldest event of the room lane, else the oldest of the other.
    std::optional<KVRControlPacket> pop();

    size_t size() const;
    size_t bytes() const;
    size_t dropped() const;

private:
    struct Entry {
        KVRControlPacket packet;
        std::string key;
    };
    struct Queue {
        std::deque<Entry> entries;
        size_t bytes = 0;
    };
    Queue& queue(Lane lane) { return lane == Lane::Room ? room_ : other_; }

    const Limits limits_{};
    mutable std::mutex mutex_;
    Queue room_, other_;
    size_t dropped_ = 0;
    size_t droppedInBurst_ = 0;
};
