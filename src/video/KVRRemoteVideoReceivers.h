#pragma once
// Every remote participant's video, decoded on a thread of that participant's own: the receive thread
// only queues each payload (bounded), the participant's thread reassembles and decodes it with a
// KVRVideoReceiver, saving every nth picture as PNG when asked. It serves as the per-user video sink
// until the video wall's tiles take the role.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "video/KVRRemoteVideoSink.h"

class KVRRemoteVideoReceivers : public KVRRemoteVideoSink {
public:
    struct Options {
        std::string ownUserID;   // the own video, should the relay echo it, is not decoded
        std::string saveFolder;  // empty: nothing saved
        int saveEvery = 10;
        // Payloads waiting for one participant's decoder; beyond this they are dropped and counted.
        size_t queueLimit = 2048;
        // As many remote tiles as the video wall has beside the own one.
        size_t remoteLimit = 48;
    };
    struct Stats {
        uint64_t payloads = 0;
        uint64_t queueDropped = 0;
        uint64_t frames = 0;
        uint64_t decoded = 0;
        uint64_t skipped = 0;
        uint64_t refused = 0;
        size_t saved = 0;
    };

    explicit KVRRemoteVideoReceivers(Options options);
    ~KVRRemoteVideoReceivers() override;
    KVRRemoteVideoReceivers(const KVRRemoteVideoReceivers&) = delete;
    KVRRemoteVideoReceivers& operator=(const KVRRemoteVideoReceivers&) = delete;

    // Relay receive thread. Never decodes here.
    void receivedVideoPayload(const std::string& userID, std::span<const uint8_t> payload) override;
    // Lets every decoder finish what it was given; later payloads are ignored. Idempotent.
    void stop();

    // A snapshot per sending user.
    std::map<std::string, Stats> stats() const;

    // A user id made safe as a file name prefix: anything outside [A-Za-z0-9._-] becomes '_', and a
    // leading '.' too, so a hostile id cannot point outside the folder.
    static std::string fileSafe(const std::string& userID);

private:
    struct Remote;
    void decodeLoop(Remote& remote);

    Options options_;
    mutable std::mutex mutex_;  // guards remotes_ and stopped_
    std::map<std::string, std::unique_ptr<Remote>> remotes_;
    bool stopped_ = false;
    uint64_t refusedUsers_ = 0;
};
