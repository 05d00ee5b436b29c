/*
 * Gathers the local user's role and the room's facts into one plain KVRRoomRole value, read from
 * the config, the rights state and the sub-room list. Each missing source leaves its fields at the
 * struct's defaults: a conference without rights, maxUsers 0 and subRoomNo -1.
 */
#include "shell/KVRRoomRole.h"

#include "app/KVRConfig.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRRoomState.h"
#include "room/KVRSubroomList.h"

namespace {
constexpr int64_t kSeminarRoomType = 9;
}

KVRRoomKind KVRRoomRole::kindOf(const KVRConfig* config) {
    // Both conditions are needed: MST 9 in another product still reads as a conference, and so
    // does a null config.
    const bool seminar = config && config->productType() == 2 && config->integerValue("MST") == kSeminarRoomType;
    return seminar ? KVRRoomKind::Seminar : KVRRoomKind::Conference;
}

KVRRoomRole KVRRoomRole::of(const KVRRoomState& room) {
    KVRRoomRole r;
    r.kind = kindOf(room.config.get());
    if (const auto& config = room.config) {
        r.productType = config->productType();
        r.userType = config->getUserType();
    }
    if (const auto& state = room.state) {
        r.owner = state->isClassOwner();
        r.admin = state->isClassAdmin();
        r.monitor = state->isClassMonitor();
        r.ctrlPermission = state->isClassCtrlPermission();
        r.recordPermission = state->isHasRecordPermission();
        r.maySpeak = state->isClassLocAudioPermission();
    }
    if (const auto& rooms = room.rooms) {
        r.maxUsers = rooms->getMaxUserCount();
        r.subRoomNo = rooms->getSelectedSubRoomNo();
    }
    return r;
}
