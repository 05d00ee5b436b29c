#pragma once
// Notices and private messages as the dispatcher sees them. Main thread only.
#include <string>

#include "control/KVRControlCommand.h"

class KVRNoticeMessageDelegate {
public:
    virtual ~KVRNoticeMessageDelegate() = default;
    virtual void normalMessage(KVRNoticeType /*type*/, const std::string& /*userID*/) {}
    virtual void receivedMessage(const std::string& /*senderID*/, const std::string& /*message*/) {}
    // The local user wants to write to this user.
    virtual void sendMessage(const std::string& /*userID*/) {}
};
