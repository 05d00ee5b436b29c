#pragma once
// Who may steer the room, judged from this client's own copy of it. A student can run a modified client
// and publish any state or send any command through the server, which forwards it as it came: every
// state and every command that acts on others is checked here against what the room said before it.
#include <optional>
#include <string>

#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRRoomState.h"

class KVRRoomRights {
public:
    explicit KVRRoomRights(KVRRoomState room);

    // The owner (the sub-room record's, or the state's), the chair, a lecturer or second lecturer, and in a
    // seminar room the other seminar controllers: those whose commands act on others (kick-out, device
    // changes).
    bool holdsControl(const std::string& userID) const;

    // The user the server names as the publisher of a state alarm; empty when it names none.
    static std::string publisherOf(const KVRCurrentConferenceInfo::StateText& alarm);

    // Whether `next`, published by `publisher`, may replace the live state: nothing when it may, the
    // reason when it may not. Besides those in control, a monitor of a seminar room may hand the room to a
    // lecturer present, and whoever controls the board may publish a state that changes only its zoom.
    std::optional<std::string> refusal(const std::string& publisher, const KVRCurrentConferenceInfo& next) const;

private:
    bool isSeminar() const;
    int64_t userType(const std::string& userID) const;
    bool changesOnlyZoom(const KVRCurrentConferenceInfo& next) const;
    bool controlsBoard(const std::string& userID) const;

    const KVRRoomState room_;
};
