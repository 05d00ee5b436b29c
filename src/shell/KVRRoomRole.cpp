#include "shell/KVRRoomRole.h"

#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "conference/KVRCurrentConferenceInfo.h"
#include "conference/KVRSubroomList.h"

namespace {
constexpr int64_t kSeminarRoomType = 9;
}

KVRRoomKind KVRRoomRole::kindFromRegistry() {
    auto config = KVRGlobalData::sharedGlobalData()->kvrcConfig();
    const bool seminar = config && config->productType() == 2 && config->integerValue("MST") == kSeminarRoomType;
    return seminar ? KVRRoomKind::Seminar : KVRRoomKind::Conference;
}

KVRRoomRole KVRRoomRole::fromRegistry() {
    auto* g = KVRGlobalData::sharedGlobalData();
    KVRRoomRole r;
    r.kind = kindFromRegistry();
    if (auto config = g->kvrcConfig()) {
        r.productType = config->productType();
        r.userType = config->getUserType();
    }
    if (auto state = g->currentConferenceInfo()) {
        r.owner = state->isClassOwner();
        r.admin = state->isClassAdmin();
        r.monitor = state->isClassMonitor();
        r.ctrlPermission = state->isClassCtrlPermission();
        r.recordPermission = state->isHasRecordPermission();
        r.maySpeak = state->isClassLocAudioPermission();
    }
    if (auto rooms = g->subroomList()) {
        r.maxUsers = rooms->getMaxUserCount();
        r.subRoomNo = rooms->getSelectedSubRoomNo();
    }
    return r;
}
