#pragma once
// Who may write in the chat: a pure function of the room, so the table can be checked whole.
namespace KVRChatPermission {

struct Room {
    bool seminarLayout = false;  // the learning portal's seminar room
    bool owner = false;          // the local user owns the sub-room
    bool chatOn = false;         // the room's chat switch
    bool monitor = false;        // the local user only watches
};

struct Controls {
    bool input = false;
    bool send = false;
    bool colorButton = false;
    bool operator==(const Controls&) const = default;
};

// In the seminar layout the owner, or everyone while the chat switch is on, may write; elsewhere everyone
// may. A monitor never may, whatever the switch says. The title bar leaves a monitor's buttons as it
// made them, enabled.
constexpr Controls controls(const Room& r) {
    const bool allowed = !r.seminarLayout || r.owner || r.chatOn;
    if (r.monitor) return Controls{false, false, true};
    return Controls{allowed, allowed, allowed};
}

}  // namespace KVRChatPermission
