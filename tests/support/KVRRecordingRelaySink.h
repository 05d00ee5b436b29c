/*
 * Records each datagram the relay client delivers, in arrival order, tagged with the handler that
 * got it ("audio", "video", "doc" or "text") and the sender's address. A mutex guards the list, so
 * handlers may run on another thread while a test calls entries or count, which return a copy and
 * a size taken under the lock.
 */
#pragma once
// A dispatcher stand-in for the relay client: keeps every datagram it is handed, by kind.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "relay/KVRRelayDataSink.h"

class KVRRecordingRelaySink : public KVRRelayDataSink {
public:
    struct Entry {
        std::string kind;
        std::vector<uint8_t> datagram;
        KVRRelayAddress from;
    };

    void receivedAudioData(std::span<const uint8_t> d, const KVRRelayAddress& a) override { add("audio", d, a); }
    void receivedVideoData(std::span<const uint8_t> d, const KVRRelayAddress& a) override { add("video", d, a); }
    void receivedDocmentData(std::span<const uint8_t> d, const KVRRelayAddress& a) override { add("doc", d, a); }
    void receivedTextData(std::span<const uint8_t> d, const KVRRelayAddress& a) override { add("text", d, a); }

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    size_t count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    void add(const char* kind, std::span<const uint8_t> d, const KVRRelayAddress& a) {
        std::lock_guard lock(mutex_);
        // The span's bytes are copied, so the caller may reuse its buffer afterwards.
        entries_.push_back({kind, {d.begin(), d.end()}, a});
    }
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};
