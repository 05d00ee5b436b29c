/*
 * Sorts each control packet into a lane with slotOf. push then applies per-lane count and byte
 * limits, or replaces a queued event that has the same key, and pop drains the room lane before
 * the other. All queue state sits under one mutex; slotOf runs before the lock because it reads
 * only the packet. Drops are counted, logged once when a run of drops starts, and logged again
 * when appending resumes.
 */
#include "conference/KVRServerEventQueue.h"

#include <algorithm>

#include "app/KVRLog.h"
#include "room/KVRClientCommand.h"
#include "control/KVRControlCommand.h"

namespace {
std::string_view firstField(std::string_view text) {
    // The text is cut at the first NUL, then at the first 0x01 or 0x02 separator. When a separator
    // is absent, find returns npos and min keeps the whole length.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    return text.substr(0, std::min(text.find_first_of("\x01\x02"), text.size()));
}
}  // namespace

KVRServerEventQueue::Slot KVRServerEventQueue::slotOf(const KVRControlPacket& packet) {
    using enum KVREventCommand;
    const std::string_view text(reinterpret_cast<const char*>(packet.payload.data()), packet.payload.size());
    switch (static_cast<KVREventCommand>(packet.command)) {
        case UserEnterRoom:
        case UserExitRoom31:
        case UserExitRoom: return {Lane::Room, {}, false};
        case UserLoggedInOtherSide:
        case UserLoggedInOtherSide83:
        case UserLoggedInOtherSide85:
        case UserLoggedInOtherSide102:
        case UserLoggedInOtherSide111:
        case KickoutByOwner: return {Lane::Room, {}, true};
        // The key is the first field, the publisher's ID, so a backlog keeps one state per
        // publisher.
        case ChangedConferenceInfo: return {Lane::Room, "state " + std::string(firstField(text)), true};
        // Only kick-outs from client data go to the room lane. They are keyed by sender, so
        // repeated kick-outs from one sender collapse to the latest.
        case ClientData: {
            auto cmd = KVRClientCommand::parse(text);
            if (cmd && cmd->command == KVRClientCommandCode::Kickout)
                return {Lane::Room, "kickout " + cmd->senderID, true};
            return {Lane::Other, {}};
        }
        default: return {Lane::Other, {}};
    }
}

bool KVRServerEventQueue::push(const KVRControlPacket& packet) {
    // The copy is truncated before slotOf, so the key is read from the bytes that are actually
    // stored.
    Entry entry{{packet.command, packet.subCommand, packet.payload}, {}};
    // The reader never hands more than the largest payload, but the queue must not trust that.
    if (entry.packet.payload.size() > KVRControlPacket::kMaxPayload)
        entry.packet.payload.resize(KVRControlPacket::kMaxPayload);
    const Slot slot = slotOf(entry.packet);
    entry.key = slot.key;
    const size_t size = entry.packet.payload.size();

    std::lock_guard lock(mutex_);
    Queue& q = queue(slot.lane);
    const bool isState = packet.command == code(KVREventCommand::ChangedConferenceInfo);
    // Kick-outs always replace a match. States replace one only when the lane holds more than
    // replaceStatesAbove entries, 6 or more with the default of 5. Events with an empty key never
    // replace.
    if (!entry.key.empty() && (!isState || q.entries.size() > limits_.replaceStatesAbove)) {
        auto same =
            std::find_if(q.entries.begin(), q.entries.end(), [&](const Entry& e) { return e.key == entry.key; });
        if (same != q.entries.end()) {
            // In place: what came between the two keeps seeing the sender's standing it was sent under.
            q.bytes = q.bytes - same->packet.payload.size() + size;
            *same = std::move(entry);
            return true;
        }
    }
    // Vital events get double limits: with the defaults, 8192 events or 8 MiB in their lane.
    const size_t scale = slot.vital ? 2 : 1;
    if (q.entries.size() >= scale * limits_.eventsPerLane || q.bytes + size > scale * limits_.bytesPerLane) {
        ++dropped_;
        // The post-increment makes only the first drop of a burst log.
        if (droppedInBurst_++ == 0)
            KVRLog("Server event %u dropped: %zu events (%zu bytes) already wait; further drops are counted",
                   packet.command, q.entries.size(), q.bytes);
        return false;
    }
    // Only an appended event ends a burst; a replacement returns before this point.
    if (droppedInBurst_) {
        KVRLog("Server event queue takes events again after %zu dropped", droppedInBurst_);
        droppedInBurst_ = 0;
    }
    q.bytes += size;
    q.entries.push_back(std::move(entry));
    return true;
}

std::optional<KVRControlPacket> KVRServerEventQueue::pop() {
    std::lock_guard lock(mutex_);
    // The other lane is served only when the room lane is empty.
    for (Queue* q : {&room_, &other_}) {
        if (q->entries.empty()) continue;
        KVRControlPacket packet = std::move(q->entries.front().packet);
        q->entries.pop_front();
        // The payload moved out of the entry is the one push counted, so the byte total stays
        // exact.
        q->bytes -= packet.payload.size();
        return packet;
    }
    return std::nullopt;
}

size_t KVRServerEventQueue::size() const {
    std::lock_guard lock(mutex_);
    return room_.entries.size() + other_.entries.size();
}

size_t KVRServerEventQueue::bytes() const {
    std::lock_guard lock(mutex_);
    return room_.bytes + other_.bytes;
}

size_t KVRServerEventQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}
