#pragma once
// Push-to-talk as the status bar runs it: in a conference room of more than 8 users a participant speaks
// only while holding the key; each change of state is shown and announced to the sub-room (client
// command 18). The owner, the administrator and monitors speak (or not) without it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "room/KVRRoomState.h"
#include "shell/KVRRoomRole.h"

class KVRConferenceControl;

class KVRPushToTalk {
public:
    // Up to this many users everyone but monitors may speak freely.
    static constexpr int64_t kFreeSpeechMaxUsers = 8;

    // `room` is read at each call; without it only the overloads taking a role have something to go on.
    KVRPushToTalk(std::shared_ptr<KVRConferenceControl> control, KVRRoomState room = {});

    // The key has an effect for this user: only then is it worth taking it from every other program.
    static bool hasEffect(const KVRRoomRole& role);
    bool wantsSystemGrab(const KVRRoomRole& role) const { return hasEffect(role); }
    bool wantsSystemGrab() const { return wantsSystemGrab(KVRRoomRole::of(room_)); }

    // Nothing when push-to-talk has no effect; otherwise the status text's key, after the state was
    // announced with command 18 ("1" may speak, "0" not). The send's result is not looked at.
    std::optional<std::string> pushTalkStatusChanged(const KVRRoomRole& role);
    std::optional<std::string> pushTalkStatusChanged() { return pushTalkStatusChanged(KVRRoomRole::of(room_)); }

private:
    std::shared_ptr<KVRConferenceControl> control_;
    KVRRoomState room_;
};
