// The registry's operations that read the room's model live with the model, so the registry itself
// knows none of it.
#include "app/KVRGlobalData.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRSubroomList.h"

std::shared_ptr<KVRConferenceUserInfo> KVRGlobalData::getSeminarVideoCtrlUserInfo() {
    auto* g = sharedGlobalData();
    auto rooms = g->subroomList();
    auto users = g->conferenceUserList();
    if (!rooms || !users) return nullptr;
    auto owner = rooms->getOwnerID();
    return owner.empty() ? nullptr : users->getAtByID(owner);
}
