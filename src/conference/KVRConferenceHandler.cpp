/*
 * Drives the steps of joining a lecture room against the main server and the relay, and fills the
 * shared room state with the replies. Each step takes a fresh Objects snapshot of the transports
 * and the room state, and fails if an object it needs is null. A failed step is recorded in
 * lastFailure_ under mutex_ and shown as a warning box. loginWithLeaseAndWait chains login,
 * network registration and room lookup, then loads the conference state. enterRoom then enters the
 * sub-room on both transports and loads the user list. Remote enter and exit callbacks keep the
 * user list current and fire the userListChanged callback.
 */
#include "conference/KVRConferenceHandler.h"

#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"
#include "app/KVRUserType.h"
#include "control/KVRMainServer.h"
#include "platform/KVRAlerts.h"
#include "relay/KVRRelayServer.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"

namespace {

// Every member may be null; each step checks only the members it uses.
struct Objects {
    std::shared_ptr<KVRConfig> config;
    std::shared_ptr<KVRMainServer> main;
    std::shared_ptr<KVRRelayServer> relay;
    std::shared_ptr<KVRSubroomList> rooms;
    std::shared_ptr<KVRCurrentConferenceInfo> conf;
    std::shared_ptr<KVRConferenceUserList> users;
};

Objects objectsOf(const std::shared_ptr<KVRMainServer>& main, const std::shared_ptr<KVRRelayServer>& relay,
                  const KVRRoomState& room) {
    return {room.config, main, relay, room.rooms, room.state, room.users};
}

// Returns an empty string when there is no config or the key has no value.
std::string value(const std::shared_ptr<KVRConfig>& config, const char* key) {
    if (!config) return {};
    return config->stringValue(key).value_or("");
}

// Returns 0 when there is no config.
int64_t number(const std::shared_ptr<KVRConfig>& config, const char* key) {
    return config ? config->integerValue(key) : 0;
}

// The first 0x02 piece of a reply read as a number; nothing when the reply holds no number at all, so
// that a garbled reply is not taken for room 0.
std::optional<int64_t> firstNumber(const std::string& text) {
    auto pieces = kvr::split(text, std::string_view("\x02", 1));
    std::string first = kvr::trim(pieces.empty() ? std::string() : pieces.front());
    if (first.empty()) return std::nullopt;
    // Only an optional leading minus is skipped before the digit check. For example, "-12\x02abc"
    // keeps "-12" and reads it, while "-" alone or "x5" gives nothing.
    size_t i = first[0] == '-' ? 1 : 0;
    if (i >= first.size() || first[i] < '0' || first[i] > '9') return std::nullopt;
    return kvr::leadingInteger(first);
}

}  // namespace

// Any value outside the enum gives "?".
const char* KVRConferenceHandler::stepName(Step step) {
    switch (step) {
        case Step::None: return "none";
        case Step::Connect: return "connect";
        case Step::ServerTime: return "server-time";
        case Step::Login: return "login";
        case Step::LectureInfo: return "lecture-info";
        case Step::EnterSubRoom: return "enter-sub-room";
        case Step::RelayNat: return "relay-nat";
        case Step::RelayEnter: return "relay-enter";
        case Step::UserList: return "user-list";
        case Step::EnterNotify: return "enter-notify";
    }
    return "?";
}

// The lock covers only the write, so the message box, which may block, never holds mutex_ while
// lastFailure() waits on it.
void KVRConferenceHandler::fail(Step step, const char* messageKey) {
    {
        std::lock_guard lock(mutex_);
        lastFailure_ = step;
    }
    KVRLog("join: step %s failed (%s)", stepName(step), messageKey);
    KVRGlobalData::messageBox(nullptr, messageKey, std::string("IDS_OK"), std::nullopt, std::nullopt,
                              KVRAlerts::Warning);
}

KVRConferenceHandler::KVRConferenceHandler(std::shared_ptr<KVRMainServer> mainServer,
                                           std::shared_ptr<KVRRelayServer> relay, KVRRoomState room)
    : main_(std::move(mainServer)), relay_(std::move(relay)), room_(std::move(room)) {}

KVRConferenceHandler::Step KVRConferenceHandler::lastFailure() const {
    std::lock_guard lock(mutex_);
    return lastFailure_;
}

void KVRConferenceHandler::setUserListChanged(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    userListChanged_ = std::move(callback);
}

// The callback is copied under the lock and called outside it. This lets a callback call
// setUserListChanged without blocking on the non-recursive mutex.
void KVRConferenceHandler::userListChanged() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        callback = userListChanged_;
    }
    if (callback) callback();
}

bool KVRConferenceHandler::isSeminarRoom() const {
    const auto& config = room_.config;
    // Both config values must match. The result is false without a config.
    return config && config->productType() == 2 && config->integerValue("MST") == 9;
}

bool KVRConferenceHandler::connectToMainServer() {
    auto o = objectsOf(main_, relay_, room_);
    // A missing main server and a refused connection report the same Connect failure. Without a
    // config, an empty host and port 0 are passed.
    if (!o.main || !o.main->connectToServer(value(o.config, "SIP"), number(o.config, "MSP"))) {
        fail(Step::Connect, "IDS_FAILED_CONNECT");
        return false;
    }
    return true;
}

bool KVRConferenceHandler::getServerTime() {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main || !o.main->getServerTime()) {
        fail(Step::ServerTime, "IDS_FAILED_CONNECT_2");
        return false;
    }
    return true;
}

// Reports no failure itself; loginWithLeaseAndWait shows the Login message for it. UID is passed
// as both of the first two login arguments.
bool KVRConferenceHandler::loginWithLeaseAndWaitEx() {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main) return false;
    std::string uid = value(o.config, "UID");
    std::string alias = value(o.config, "ALS");
    if (!o.main->loginWithRegister(uid, uid, alias)) return false;
    // Their failures leave the login standing.
    o.main->updateAlias(alias);
    o.main->updateUserType(o.config ? o.config->getUserType() : 0);
    return true;
}

bool KVRConferenceHandler::registerNetInfo() {
    auto o = objectsOf(main_, relay_, room_);
    // Registers the loopback constants for every address and port argument.
    return o.main && o.main->registerNetInfo(kNatIP, kNatPort, kNatIP, kNatIP, kNatPort);
}

bool KVRConferenceHandler::updateOwnInfo() {
    auto o = objectsOf(main_, relay_, room_);
    return o.main && o.main->updateOwnInfo('Y', 'Y', 'Y', kNatIP);
}

// The four calls stop at the first false, and every one of them reports the same Login failure.
bool KVRConferenceHandler::loginWithLeaseAndWait() {
    if (!loginWithLeaseAndWaitEx() || !registerNetInfo() || !updateOwnInfo() || !updateFTPInfo()) {
        fail(Step::Login, "IDS_FAILED_LOGIN");
        return false;
    }
    bool found;
    // Seminar rooms are looked up by CIK, which also updates the owner. Other rooms are looked up
    // by MID and then have their owner checked with updateSelectedSubRoomInfo.
    if (isSeminarRoom()) {
        found = getLectureRoomInfoFromCIK();
    } else {
        KVRLog("getLectureRoomInfoFromOwnerID");
        found = getLectureRoomInfoFromOwnerID();
        if (found) {
            KVRLog("updateSelectedSubRoomInfo");
            found = updateSelectedSubRoomInfo();
        }
    }
    // Without a room there is no state to ask for.
    if (!found) {
        fail(Step::LectureInfo, "IDS_FAILED_GET_LECTURE_INFO");
        return false;
    }
    auto o = objectsOf(main_, relay_, room_);
    // Room -1 is asked for when there is no room list. The result is ignored, because getConfInfo
    // always returns true.
    getConfInfo(o.rooms ? o.rooms->getSelectedSubRoomNo() : -1);
    return true;
}

bool KVRConferenceHandler::getSubRoomInfo(int64_t roomNo) {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main || !o.rooms) return false;
    auto reply = o.main->getSubRoomInfo(roomNo);
    if (!reply) return false;
    // The parsed record becomes the selected sub-room, which later steps read through
    // getSelectedSubRoomNo.
    if (!o.rooms->setSelectedRoomInfo(reply->payloadText())) {
        KVRLog("join: sub-room record of room %lld does not parse", static_cast<long long>(roomNo));
        return false;
    }
    return true;
}

bool KVRConferenceHandler::getLectureRoomInfoFromOwnerID() {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main) return false;
    // The lookup uses config MID under the fixed top room kTopRoomNo.
    auto reply = o.main->getLectureRoomInfo(value(o.config, "MID"), kTopRoomNo);
    if (!reply) return false;
    auto roomNo = firstNumber(reply->payloadText());
    if (!roomNo) {
        KVRLog("join: lecture room reply \"%s\" holds no room number", reply->payloadText().c_str());
        return false;
    }
    return getSubRoomInfo(*roomNo);
}

bool KVRConferenceHandler::getLectureRoomInfoFromCIK() {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main || !o.rooms) return false;
    auto reply = o.main->getLectureRoomInfo(value(o.config, "CIK"), kTopRoomNo);
    if (!reply) return false;
    auto roomNo = firstNumber(reply->payloadText());
    if (!roomNo) {
        KVRLog("join: lecture room reply \"%s\" holds no room number", reply->payloadText().c_str());
        return false;
    }
    // The record is fetched and parsed here only to get its room number and owner. getSubRoomInfo
    // then fetches it again and stores it as the selected room.
    auto record = o.main->getSubRoomInfo(*roomNo);
    if (!record) return false;
    auto data = KVRSubroomInfo::parse(record->payloadText());
    if (!data) {
        KVRLog("join: sub-room record of room %lld does not parse : %s", static_cast<long long>(*roomNo),
               data.reason().c_str());
        return false;
    }
    if (!updateSelectedSubRoomInfo(data->_roomno, data->_ownerID)) return false;
    return getSubRoomInfo(data->_roomno);
}

bool KVRConferenceHandler::isExistUserInRoom(int64_t roomNo, const std::string& userID) {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main) return false;
    // A missing answer counts as not in the room, which leads callers to rewrite the owner.
    return o.main->isUserInRoom(userID, roomNo).value_or(false);
}

bool KVRConferenceHandler::updateSelectedSubRoomInfo() {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main || !o.rooms) return false;
    auto room = o.rooms->getSelectedSubRoomInfo();
    if (!room) return false;
    int64_t roomNo = room->roomno();
    // If the owner is already present, the room is left as it is. Otherwise MID becomes owner in
    // all three owner arguments, and the local list is updated whether or not the server accepted
    // the change.
    if (isExistUserInRoom(roomNo, room->ownerID())) return true;
    std::string mid = value(o.config, "MID");
    int64_t max = number(o.config, "MAX");
    bool ok = o.main->updateSubRoomEx(kTopRoomNo, roomNo, value(o.config, "RNM"), mid, mid, mid, max);
    KVRLog("update room => ownerid : %s, max user : %d", mid.c_str(), static_cast<int>(max));
    o.rooms->setOwnerID(mid);
    o.rooms->setMaxUserCount(max);
    return ok;
}

bool KVRConferenceHandler::updateSelectedSubRoomInfo(int64_t roomNo, const std::string& ownerID) {
    auto o = objectsOf(main_, relay_, room_);
    // Only lecturers rewrite the owner; for anyone else this succeeds without a request. Unlike
    // the overload above, UID becomes the owner rather than MID.
    if (!KVRUserTypes::isLecturer(o.config ? o.config->getUserType() : 0)) return true;
    if (!o.main || !o.rooms) return false;
    if (isExistUserInRoom(roomNo, ownerID)) return true;
    std::string uid = value(o.config, "UID");
    int64_t max = number(o.config, "MAX");
    bool ok = o.main->updateSubRoomEx(kTopRoomNo, roomNo, value(o.config, "RNM"), uid, uid, uid, max);
    KVRLog("update room => ownerid : %s, max user : %d", uid.c_str(), static_cast<int>(max));
    o.rooms->setOwnerID(uid);
    o.rooms->setMaxUserCount(max);
    return ok;
}

bool KVRConferenceHandler::getConfInfo(int64_t roomNo) {
    auto o = objectsOf(main_, relay_, room_);
    // Always returns true, including when the main server or the conference object is missing, so
    // a missing state never stops the join.
    if (!o.main || !o.conf) return true;
    if (auto reply = o.main->getConfInfo(roomNo)) {
        if (!o.conf->setCurrConfInfo(reply->payloadText(), false))
            KVRLog("join: conference state of room %lld does not parse; defaults kept", static_cast<long long>(roomNo));
        return true;
    }
    // When there is no reply, the state is reset to its defaults. Only the room owner then writes
    // that default state back to the main server.
    o.conf->setCurrConfInfo("", false);
    if (o.rooms && o.rooms->isOwner()) o.main->setConfInfo(o.conf->getInfo());
    return true;
}

bool KVRConferenceHandler::getNetUploadServerInfo(const std::string& rtp) {
    auto o = objectsOf(main_, relay_, room_);
    // Succeeds only if the server returned an answer. The config is handed over with the request.
    return o.main && o.main->getLLEventUploadServer(rtp, o.config.get()).has_value();
}

bool KVRConferenceHandler::enterRoomEx() {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main || !o.rooms) return false;
    int64_t roomNo = o.rooms->getSelectedSubRoomNo();
    // The steps run in a fixed order: main-server sub-room, then relay NAT, then relay room. Each
    // one reports its own Step, so lastFailure tells which step stopped the entry.
    if (!o.main->enterSubRoom(roomNo, value(o.config, "UID"), number(o.config, "UTP"), false, true)) {
        fail(Step::EnterSubRoom, "IDS_ERR_ROOM_FULL");
        return false;
    }
    if (!o.relay || !o.relay->getNATInfo()) {
        fail(Step::RelayNat, "IDS_ERR_PROXY_JOIN");
        return false;
    }
    if (!o.relay->enterRoom(roomNo)) {
        fail(Step::RelayEnter, "IDS_FAILED_ENTER_ROOM");
        return false;
    }
    return true;
}

bool KVRConferenceHandler::getUserListAll() {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main || !o.rooms || !o.users) return false;
    // Asks for at most kUserListCount (150) users, starting at index 0.
    auto reply = o.main->getSubRoomUserListAll(o.rooms->getSelectedSubRoomNo(), 0, kUserListCount);
    // A reply from which setData stores no users counts as a failure, the same as no reply.
    if (!reply || o.users->setData(reply->payloadText()) == 0) {
        fail(Step::UserList, "IDS_FAILED_GET_USERLIST");
        return false;
    }
    userListChanged();
    return true;
}

// The user list is fetched only after the room was entered on both transports.
bool KVRConferenceHandler::enterRoom() { return enterRoomEx() && getUserListAll(); }

bool KVRConferenceHandler::enterRoomNotify() {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main || !o.rooms || !o.main->enterSubRoomNotify(o.rooms->getSelectedSubRoomNo())) {
        fail(Step::EnterNotify, "IDS_FAILED_ENTER_ROOM");
        return false;
    }
    return true;
}

void KVRConferenceHandler::exitRoom() {
    auto o = objectsOf(main_, relay_, room_);
    // Neither result is checked. The relay leaves its room even when the main server or the room
    // list is missing.
    if (o.main && o.rooms) o.main->exitSubRoom(o.rooms->getSelectedSubRoomNo(), value(o.config, "UID"));
    if (o.relay) o.relay->exitRoom();
}

bool KVRConferenceHandler::remoteEnterRoom(const std::string& userID, int64_t subRoomNo) {
    auto o = objectsOf(main_, relay_, room_);
    // Entries for any sub-room other than the selected one are refused.
    if (!o.main || !o.rooms || !o.users || subRoomNo != o.rooms->getSelectedSubRoomNo()) return false;
    auto reply = o.main->getUserInfoWithNATInfo(userID);
    if (!reply) return false;
    // A record that does not add still returns true and still notifies listeners.
    if (!o.users->addUser(reply->payloadText())) KVRLog("join: record of entering user %s not added", userID.c_str());
    userListChanged();
    return true;
}

void KVRConferenceHandler::remoteExitRoom(const std::string& userID, int64_t) {
    auto o = objectsOf(main_, relay_, room_);
    // Listeners are told only when a user was actually removed. The sub-room number is not used.
    if (o.users && o.users->removeAtUser(userID)) userListChanged();
}

bool KVRConferenceHandler::refreshSubRoomInfo(int64_t subRoomNo) {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main || !o.rooms) return false;
    auto reply = o.main->getSubRoomInfo(subRoomNo);
    // Fails when there is no reply or the list cannot apply the record.
    return reply && o.rooms->updateSubRoomInfo(reply->payloadText());
}

bool KVRConferenceHandler::updateRoomOwner(int64_t subRoomNo, const std::string&, const std::string& newOwner) {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.main || !o.rooms) return false;
    // If the sub-room is not in the list, the selected room's name and maximum are used with the
    // given sub-room number. The old owner argument is not used.
    auto room = o.rooms->getSubRoomObject(subRoomNo);
    if (!room) room = o.rooms->getSelectedSubRoomInfo();
    if (!room) return false;
    return o.main->updateSubRoomEx(kTopRoomNo, subRoomNo, room->name(), newOwner, newOwner, newOwner,
                                   room->maxUserCount());
}

bool KVRConferenceHandler::updateRoomOwner(const std::string& newOwnerID) {
    auto o = objectsOf(main_, relay_, room_);
    if (!o.rooms) return false;
    auto room = o.rooms->getSelectedSubRoomInfo();
    if (!room) return false;
    // Passes the selected room's own number and current owner to the overload above.
    return updateRoomOwner(room->roomno(), room->ownerID(), newOwnerID);
}
