#include "conference/KVRRoomRights.h"

#include "app/KVRConfig.h"
#include "app/KVRUserType.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRSubroomList.h"
#include "portal/KVRQuilloraLog.h"

KVRRoomRights::KVRRoomRights(KVRRoomState room) : room_(std::move(room)) {}

bool KVRRoomRights::isSeminar() const { return KVRQuilloraLog::isSeminarType(room_.config.get()); }

int64_t KVRRoomRights::userType(const std::string& userID) const {
    return room_.users ? room_.users->getUserType(userID) : -1;
}

bool KVRRoomRights::holdsControl(const std::string& userID) const {
    if (userID.empty()) return false;
    if (room_.rooms && room_.rooms->isOwner(userID)) return true;
    if (const auto& state = room_.state; state && (state->getOwnerID() == userID || state->getAdminID() == userID))
        return true;
    const int64_t type = userType(userID);
    return isSeminar() ? KVRUserTypes::isSeminarController(type) : KVRUserTypes::isLecturer(type);
}

std::string KVRRoomRights::publisherOf(const KVRCurrentConferenceInfo::StateText& alarm) {
    // The server puts the sender's ID in front of what it published, as it does for client commands.
    return alarm.isAlarm && alarm.hasState && !alarm.fields.empty() ? alarm.fields[0] : std::string();
}

std::optional<std::string> KVRRoomRights::refusal(const std::string& publisher,
                                                  const KVRCurrentConferenceInfo& next) const {
    if (publisher.empty()) return "the server names no publisher";
    if (holdsControl(publisher)) return std::nullopt;
    // The owner change dialog admits a monitor; the owner it names must be a lecturer in the room.
    if (isSeminar() && KVRUserTypes::isMonitor(userType(publisher))) {
        if (KVRUserTypes::isLecturer(userType(next.getOwnerID()))) return std::nullopt;
        return "a monitor may only hand the room to a lecturer present";
    }
    // The document toolbar publishes the zoom for whoever controls the board.
    if (controlsBoard(publisher) && changesOnlyZoom(next)) return std::nullopt;
    return "the publisher does not control the room";
}

bool KVRRoomRights::controlsBoard(const std::string& userID) const {
    return !isSeminar() && room_.state && room_.state->isHasDocPermission(userID);
}

bool KVRRoomRights::changesOnlyZoom(const KVRCurrentConferenceInfo& next) const {
    if (!room_.state) return false;
    // Both with one zoom: a missing entry and its written default must not count as a difference.
    KVRCurrentConferenceInfo a(next), b(*room_.state);
    a.setBoardZoom("100");
    b.setBoardZoom("100");
    return a.getInfo() == b.getInfo();
}
