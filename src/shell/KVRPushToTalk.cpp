#include "shell/KVRPushToTalk.h"

#include "app/KVRLog.h"
#include "room/KVRClientCommand.h"
#include "room/KVRConferenceControl.h"

KVRPushToTalk::KVRPushToTalk(std::shared_ptr<KVRConferenceControl> control, KVRRoomState room)
    : control_(std::move(control)), room_(std::move(room)) {}

bool KVRPushToTalk::hasEffect(const KVRRoomRole& role) {
    // The status text exists in the conference layout of the learning-portal product only; a seminar room
    // gives the floor by permission, not by key.
    if (role.productType != 2 || role.kind != KVRRoomKind::Conference) return false;
    if (role.owner || role.admin || role.monitor) return false;
    return role.maxUsers > kFreeSpeechMaxUsers;
}

std::optional<std::string> KVRPushToTalk::pushTalkStatusChanged(const KVRRoomRole& role) {
    if (!hasEffect(role)) return std::nullopt;
    KVRLog("push-to-talk: %s", role.maySpeak ? "speaking" : "not speaking");
    if (control_) control_->sendToClient(role.subRoomNo, KVRClientCommandCode::PushToTalk, role.maySpeak ? "1" : "0");
    return std::string(role.maySpeak ? "IDS_CTL_DOWN_TALK_ON" : "IDS_CTL_DOWN_TALK_OFF");
}
