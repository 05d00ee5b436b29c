#pragma once
// How a playback stream keeps its latency near its target. The output callback may hand over up to
// ten frames at once when a backlog built up (a late burst, a stalled thread); kept whole, that backlog
// would delay every later frame for the rest of the talk. Silent frames beyond the target go instead,
// so the delay drains at the next pause; voice is never dropped here.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KVROutputCatchUp {
// A frame whose every sample is within this of zero counts as silence (line noise included).
constexpr int kSilentPeak = 256;

bool isSilent(const uint8_t* frame, size_t bytes);

// `buffer`: whole frames of `frameBytes` just handed over; `queuedBefore`: bytes the stream already
// holds ahead of them. Drops silent frames of `buffer`, oldest first, while the total exceeds
// `targetBytes`. Returns how many frames went.
size_t trim(std::vector<uint8_t>& buffer, size_t queuedBefore, size_t targetBytes, size_t frameBytes);
}  // namespace KVROutputCatchUp
