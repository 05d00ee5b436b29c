#pragma once
// The room's main area as the dispatcher sees it: who is in it, the close-up, the mode and screen type.
// Main thread only.
#include <optional>
#include <string>

class KVRRoomViewDelegate {
public:
    virtual ~KVRRoomViewDelegate() = default;
    virtual void addUser(const std::string& /*userID*/) {}
    virtual void removeAtUser(const std::string& /*userID*/) {}
    // Nothing ends the enlargement.
    virtual void enlargeVideo(const std::optional<std::string>& /*userID*/,
                              const std::optional<std::string>& /*alias*/) {}
    virtual bool isRunningEnlargeVideo(const std::string& /*userID*/) { return false; }
    virtual void changedConferenceMode() {}
    virtual void changedScreenType() {}
};
