#pragma once
// What the room's bars need to know about the local user and the room, read at once from the room's state
// so the rules that use it stay pure functions of plain values.
#include <cstdint>

#include "app/KVRRect.h"

class KVRConfig;
struct KVRRoomState;

struct KVRRoomRole {
    int64_t productType = 0;
    KVRRoomKind kind = KVRRoomKind::Conference;
    int64_t userType = 0;
    bool owner = false;
    bool admin = false;
    bool monitor = false;
    bool ctrlPermission = false;
    bool recordPermission = false;
    // May speak now: in a room of more than 8 this follows the push-to-talk key.
    bool maySpeak = false;
    int64_t maxUsers = 0;
    int64_t subRoomNo = -1;

    // Missing state objects read as a room without rights.
    static KVRRoomRole of(const KVRRoomState& room);
    // The launch parameter MST 9 in the learning-portal product.
    static KVRRoomKind kindOf(const KVRConfig* config);
};
