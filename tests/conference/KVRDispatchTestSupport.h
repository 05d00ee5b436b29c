/*
 * Test doubles for the dispatcher tests. FakeControl appends a Sent record for each outgoing
 * request and never sends anything. FakeRoomOps edits a Room's sub-room and user lists directly,
 * and FakeMainView only counts and stores what it is told. A test wires these around one Room,
 * runs the code under test, then reads sent, count(), refreshes, ownerUpdates and the view's
 * fields. event() turns a command number and a text payload into a KVRControlPacket to feed in as
 * a server event.
 */
#pragma once
// Fakes for the dispatcher tests: a control transport that records what would be sent, a join handler
// that edits the registry's lists as the server would, and views that record what they were told.
#include <memory>
#include <string>
#include <vector>

#include "KVRConferenceTestSupport.h"
#include "room/KVRConferenceControl.h"

#include "conference/KVRConferenceMainViewOps.h"
#include "conference/KVRConferenceRoomOps.h"
#include "control/KVRControlCommand.h"
#include "control/KVRControlPacket.h"

namespace kvrtest {
// target holds the sub-room number as text for "client", the user ID for "clientEx", and is empty
// for the other kinds; cmd stays value-initialised where the request carries no command.
struct Sent {
    std::string request;  // "conf", "client", "clientEx", "log", "enqReg", "enqAns", "doc", "vod"
    std::string target;
    KVRClientCommandCode cmd{};
    std::string data;
};

class FakeControl : public KVRConferenceControl {
public:
    std::vector<Sent> sent;
    // Setting this to false makes setConfInfo report failure; the record is still appended before
    // the result is returned.
    bool confInfoResult = true;
    bool setConfInfo(const std::string& confInfo) override {
        sent.push_back({"conf", "", {}, confInfo});
        return confInfoResult;
    }
    // An absent payload is recorded as an empty string, so a test cannot tell absent data from
    // empty data.
    bool sendToClient(int64_t subRoomNo, KVRClientCommandCode cmd, std::optional<std::string_view> data) override {
        sent.push_back({"client", std::to_string(subRoomNo), cmd, std::string(data.value_or(""))});
        return true;
    }
    bool sendToClientEx(const std::string& userID, KVRClientCommandCode cmd,
                        std::optional<std::string_view> data) override {
        sent.push_back({"clientEx", userID, cmd, std::string(data.value_or(""))});
        return true;
    }
    bool sendQuilloraLog(const std::string& r) override { return rec("log", r); }
    bool sendEnqueteRegister(const std::string& r) override { return rec("enqReg", r); }
    bool sendEnqueteAnswer(const std::string& r) override { return rec("enqAns", r); }
    bool sendQuilloraDocLog(const std::string& r) override { return rec("doc", r); }
    bool sendQuilloraVOD(const std::string& r) override { return rec("vod", r); }
    // Counts records by kind: after two sendToClient calls and one sendQuilloraLog,
    // count("client") is 2 and count("log") is 1.
    size_t count(const std::string& request) const {
        size_t n = 0;
        for (auto& s : sent) n += s.request == request;
        return n;
    }

private:
    // Shared by the five record senders; the record goes into data with no target or command, and
    // the send reports success.
    bool rec(const char* kind, const std::string& record) {
        sent.push_back({kind, "", {}, record});
        return true;
    }
};

// Plays the join handler against the registry's lists: users with a type given in `types` are added.
class FakeRoomOps : public KVRConferenceRoomOps {
public:
    // Held by reference, so the Room must outlive this fake.
    Room& room;
    std::map<std::string, std::string> types;  // user ID -> user type text
    bool refreshResult = true;
    std::string refreshedOwner;  // the owner the server's record names after a refresh
    int refreshes = 0;
    std::vector<std::string> ownerUpdates;
    explicit FakeRoomOps(Room& r) : room(r) {}
    // A sub-room other than the selected one is refused and nobody is added; a user missing from
    // types joins with type text "0".
    bool remoteEnterRoom(const std::string& userID, int64_t subRoomNo) override {
        if (subRoomNo != room.rooms->getSelectedSubRoomNo()) return false;
        auto it = types.find(userID);
        room.users->addUser(userRecord(userID, it == types.end() ? "0" : it->second));
        return true;
    }
    void remoteExitRoom(const std::string& userID, int64_t) override { room.users->removeAtUser(userID); }
    // Every call is counted, failed ones too; the owner is rewritten only when the refresh
    // succeeds and refreshedOwner is non-empty.
    bool refreshSubRoomInfo(int64_t) override {
        ++refreshes;
        if (refreshResult && !refreshedOwner.empty()) room.rooms->setOwnerID(refreshedOwner);
        return refreshResult;
    }
    // Besides recording the ID, this stores it as refreshedOwner, so the next successful
    // refreshSubRoomInfo writes it into the room's list.
    bool updateRoomOwner(const std::string& newOwnerID) override {
        ownerUpdates.push_back(newOwnerID);
        refreshedOwner = newOwnerID;
        return true;
    }
};

class FakeMainView : public KVRConferenceMainViewOps {
public:
    int appClose = 0;
    int roleChanges = 0;
    std::vector<std::string> critical, warnings;
    void AppClose() override { ++appClose; }
    void AppCloseEx() override {}
    void criticalError(const std::string& text) override { critical.push_back(text); }
    void waringError(const std::string& text) override { warnings.push_back(text); }
    void startProgressIndicator() override {}
    void stopProgressIndicator() override {}
    void roomRoleChanged() override { ++roleChanges; }
};

// The payload bytes are copied as they are, with no terminator added; sub defaults to 1.
inline KVRControlPacket event(uint16_t command, const std::string& payload, uint16_t sub = 1) {
    return KVRControlPacket{command, sub, std::vector<uint8_t>(payload.begin(), payload.end())};
}
}  // namespace kvrtest
