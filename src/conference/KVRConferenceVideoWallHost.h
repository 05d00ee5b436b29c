#pragma once
// The video wall's view of the conference: the dispatcher publishes modes and the state, toggles the
// close-up in the room view and sends client commands. Main thread.
#include "conference/KVRConferenceEventHandler.h"
#include "video/KVRVideoWall.h"

class KVRConferenceVideoWallHost : public KVRVideoWallHost {
public:
    // The dispatcher outlives the host.
    explicit KVRConferenceVideoWallHost(KVRConferenceEventHandler& dispatcher) : dispatcher_(dispatcher) {}

    bool setConferenceMode(int64_t mode) override { return dispatcher_.setConferenceMode(mode); }
    bool sendConfInfo() override { return dispatcher_.sendConfInfo(); }
    void changedAdmin() override { dispatcher_.changedAdmin(); }
    void enlargeVideo(const std::optional<std::string>& userID, const std::optional<std::string>& alias) override {
        dispatcher_.enlargeVideo(userID, alias);
    }
    bool isRunningEnlargeVideo(const std::string& userID) override { return dispatcher_.isRunningEnlargeVideo(userID); }
    bool sendToClient(const std::string& userID, KVRClientCommandCode command) override {
        return dispatcher_.sendClientCommand(userID, command);
    }

private:
    KVRConferenceEventHandler& dispatcher_;
};
