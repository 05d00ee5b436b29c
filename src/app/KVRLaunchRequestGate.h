#pragma once
// Decides what a later launch request does. Before a room is open it is stored as ever (the table is
// replaced whole). While a room is open the table stays as it is, because the server address, file server
// port, user and course are read at use time by the room's uploads: a request for the lecture already open
// only brings the window forward; one for another room, server or user asks whether to leave this room,
// and only a yes hands it on, to be joined once this room has been left in order. Main thread.
#include <functional>
#include <memory>
#include <string>

class KVRAlerts;
class KVRConfig;

class KVRLaunchRequestGate {
public:
    struct Hooks {
        std::function<void(const std::string& url)> store;  // the URL-open handling of the application
        std::function<bool()> roomOpen;
        std::function<void()> bringToFront;
        // Leave this room in order, then join the lecture of `url`.
        std::function<void(const std::string& url)> leaveAndJoin;
    };

    KVRLaunchRequestGate(std::shared_ptr<const KVRConfig> config, std::shared_ptr<KVRAlerts> alerts, Hooks hooks);

    // A launch URL handed over by a later start; empty when that start named none.
    void request(const std::string& url);

    // Both tables name the same server, user and room.
    static bool sameLecture(const KVRConfig& a, const KVRConfig& b);

private:
    const std::shared_ptr<const KVRConfig> config_;
    const std::shared_ptr<KVRAlerts> alerts_;
    const Hooks hooks_;
    bool asking_ = false;  // the question is open: a request meanwhile only brings the window forward
};
