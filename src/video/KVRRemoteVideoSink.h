#pragma once
// Where the dispatcher hands each remote participant's video: the video wall gives each user's payloads
// to that user's tile, which reassembles and decodes on a thread of its own and posts its pictures to
// the main thread. Called on the relay's receive thread: it must only queue, never decode or block.
#include <cstdint>
#include <span>
#include <string>

class KVRRemoteVideoSink {
public:
    virtual ~KVRRemoteVideoSink() = default;
    // One video payload (the relay header already checked and removed) sent by `userID`.
    virtual void receivedVideoPayload(const std::string& userID, std::span<const uint8_t> payload) = 0;
};
