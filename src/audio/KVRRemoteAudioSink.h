#pragma once
// Where the dispatcher hands each remote participant's voice when a per-user consumer (the video wall's
// tiles) plays it instead of the shared playback channels. Called on the relay's receive thread: it
// must only hand the frame on, never block.
#include <cstdint>
#include <span>

class KVRRemoteAudioSink {
public:
    virtual ~KVRRemoteAudioSink() = default;
    // A whole voice datagram (relay header first); false when nobody took it.
    virtual bool receivedAudioData(std::span<const uint8_t> datagram) = 0;
};
