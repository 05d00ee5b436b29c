#pragma once
// Hands one encoded stream to many participants' relay sessions. Each participant starts at a key frame
// and gets its own frame numbers from 1, as if its own camera had started then, so receivers cannot tell
// the streams apart from separately encoded ones.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "relay/KVRVideoPayloadSink.h"

class KVRVideoFanOut : public KVRVideoPayloadSink {
public:
    // `sink` is one participant's way to the relay; `owner` the participant's key for removal.
    void add(const void* owner, std::shared_ptr<KVRVideoPayloadSink> sink);
    void remove(const void* owner);
    size_t size() const;
    // Frames handed to the participant so far (0 for one not added).
    uint64_t framesSent(const void* owner) const;

    // One segment of the shared stream (the sender's thread): rewritten and passed to every participant.
    bool sendVideo(std::span<const uint8_t> payload) override;

private:
    struct Member {
        std::shared_ptr<KVRVideoPayloadSink> sink;
        bool started = false;
        uint32_t base = 0;  // the shared frame number just before this member's first
        uint64_t frames = 0;
    };
    mutable std::mutex mutex_;
    std::map<const void*, Member> members_;
    std::vector<uint8_t> copy_;
    uint64_t refused_ = 0;
};
