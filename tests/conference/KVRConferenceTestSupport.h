#pragma once
// Builders shared by the conference state tests: launch configurations, records written field by field,
// and the room state objects, made from each other as the client makes them.
#include <memory>
#include <string>
#include <vector>

#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRRoomState.h"
#include "room/KVRSubroomList.h"

namespace kvrtest {
inline std::string join(const std::vector<std::string>& fields, char sep = '\x01') {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += sep;
        out += fields[i];
    }
    return out;
}

// The test's launch configuration: one per test (the registry is emptied between tests), so a Room
// made before or after the launch text is set reads the same object.
inline std::shared_ptr<KVRConfig> testConfig() {
    auto* g = KVRGlobalData::sharedGlobalData();
    auto config = g->kvrcConfig();
    if (!config) {
        config = std::make_shared<KVRConfig>();
        g->setKvrcConfig(config);
    }
    return config;
}

inline std::shared_ptr<KVRConfig> useConfig(const std::string& launch) {
    auto config = testConfig();
    config->setData(launch);
    return config;
}

// The 11 fields of a sub-room record in wire order.
inline std::string roomRecord(const std::string& roomNo, const std::string& owner, const std::string& maxUsers) {
    return join({roomNo, owner, "captain", "2024-03-01", "Physics", "1", "pw", maxUsers, "5", "3", "pic.png"});
}

// The 17 fields of a user record in wire order.
inline std::string userRecord(const std::string& id, const std::string& userType, const std::string& alias = "Alias") {
    return join({id, "1", alias, "2", "Y", "N", "3", "4", "skip", "10.0.0.1", userType, "1.2.3.4", "7081",
                 "192.168.0.1", "", "", "2024-03-01 10:00:00"});
}

struct Room {
    std::shared_ptr<KVRConfig> config = testConfig();
    std::shared_ptr<KVRSubroomList> rooms = std::make_shared<KVRSubroomList>(config);
    std::shared_ptr<KVRConferenceUserList> users = std::make_shared<KVRConferenceUserList>(rooms);
    std::shared_ptr<KVRCurrentConferenceInfo> state = std::make_shared<KVRCurrentConferenceInfo>(config, rooms, users);

    // What the dispatcher and the portal log are given.
    KVRRoomState roomState() const { return {config, rooms, users, state, nullptr, nullptr}; }

    // With an owner, the room of that owner and maximum is selected.
    explicit Room(const std::string& owner = "", int maxUsers = 9, int roomNo = 12) {
        auto* g = KVRGlobalData::sharedGlobalData();
        g->setSubroomList(rooms);
        g->setConferenceUserList(users);
        g->setCurrentConferenceInfo(state);
        if (!owner.empty())
            rooms->setSelectedRoomInfo(roomRecord(std::to_string(roomNo), owner, std::to_string(maxUsers)));
    }
};
}  // namespace kvrtest
