/*
 * Test fakes that copy every payload a sender gets and every PCM frame a recorder gets into
 * vectors, each under its own mutex, so tests can read them while audio threads still deliver.
 */
#pragma once
// Fakes for the voice pipeline tests: a sender and a recorder that keep what they get.
#include <mutex>
#include <string>
#include <vector>

#include "audio/KVRAudioSender.h"

namespace kvrtest {
struct CollectingSender : KVRAudioSender {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> payloads;

    void sendAudio(std::span<const uint8_t> payload) override {
        std::lock_guard lock(mutex);
        payloads.emplace_back(payload.begin(), payload.end());
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return payloads.size();
    }
    std::vector<uint8_t> at(size_t i) {
        std::lock_guard lock(mutex);
        // vector::at throws std::out_of_range for an index past the stored payloads.
        return payloads.at(i);
    }
};

struct CollectingRecorder : KVRAudioRecordSink {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> frames;
    void putData(const std::string& userID, std::span<const uint8_t> pcm) override {
        std::lock_guard lock(mutex);
        frames.emplace_back(userID, std::vector<uint8_t>(pcm.begin(), pcm.end()));
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

inline uint32_t le32(const std::vector<uint8_t>& p, size_t at) {
    // Little-endian read of four bytes; the top byte is widened to uint32_t first, since uint8_t
    // promotes to int and a shift by 24 would overflow for bytes 0x80 and up. Needs at + 3 <
    // p.size().
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
}
}  // namespace kvrtest
