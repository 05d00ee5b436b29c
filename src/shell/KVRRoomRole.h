#pragma once
// What the room's bars need to know about the local user and the room, read at once from the registry so
// the rules that use it stay pure functions of plain values.
#include <cstdint>

#include "shell/KVRRect.h"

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

    // Missing registry objects read as a room without rights.
    static KVRRoomRole fromRegistry();
    // The launch parameter MST 9 in the learning-portal product.
    static KVRRoomKind kindFromRegistry();
};
