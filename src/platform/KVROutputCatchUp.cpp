#include "platform/KVROutputCatchUp.h"

#include <algorithm>
#include <cstdlib>

namespace KVROutputCatchUp {

bool isSilent(const uint8_t* frame, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const auto sample = static_cast<int16_t>(frame[i] | (frame[i + 1] << 8));
        if (std::abs(static_cast<int>(sample)) > kSilentPeak) return false;
    }
    return true;
}

size_t trim(std::vector<uint8_t>& buffer, size_t queuedBefore, size_t targetBytes, size_t frameBytes) {
    if (frameBytes == 0) return 0;
    size_t total = queuedBefore + buffer.size();
    size_t dropped = 0;
    size_t kept = 0;  // bytes of `buffer` already decided on, compacted to its front
    for (size_t at = 0; at + frameBytes <= buffer.size(); at += frameBytes) {
        if (total > targetBytes && isSilent(buffer.data() + at, frameBytes)) {
            total -= frameBytes;
            ++dropped;
            continue;
        }
        if (kept != at) std::copy(buffer.begin() + at, buffer.begin() + at + frameBytes, buffer.begin() + kept);
        kept += frameBytes;
    }
    // A partial frame at the end (not the contract, but never lost here) stays.
    const size_t tail = buffer.size() % frameBytes;
    if (tail && kept != buffer.size() - tail) std::copy(buffer.end() - tail, buffer.end(), buffer.begin() + kept);
    buffer.resize(kept + tail);
    return dropped;
}

}  // namespace KVROutputCatchUp
