#include "platform/KVROutputFeeder.h"

#include <algorithm>

#include "platform/KVROutputCatchUp.h"

namespace {
constexpr size_t kFrame = KVRAudioBackend::kFrameBytes;
// Silence only gives way after this many silent frames in a row: a pause, where starting the next words
// sooner costs nothing. A single made-up frame amid speech is a late packet; played whole, it lets the
// delay grow by a frame and absorb the next late one, as the playback queue is meant to.
constexpr int kPauseFrames = 2;
}  // namespace

KVROutputFeeder::KVROutputFeeder(KVRAudioBackend::OutputCallback callback, KVRAudioBackend::QueuedCheck queued)
    : callback_(std::move(callback)), queued_(std::move(queued)) {}

std::span<const uint8_t> KVROutputFeeder::serve(size_t requested) {
    const size_t want = requested & ~size_t{1};  // whole samples
    if (queued_ && want > 0) {
        const bool inPause = silentRun_ >= kPauseFrames;
        const bool silentRest = !pending_.empty() && KVROutputCatchUp::isSilent(pending_.data(), pending_.size());
        if (inPause && (silentRest || (pending_.empty() && owed_ > 0))) {
            if (queued_()) {
                owed_ += pending_.size();
                pending_.clear();
            } else if (pending_.empty()) {
                // The silence owed is played before the callback makes up more (amid speech a late packet
                // gets a whole made-up frame instead, and the delay it adds absorbs the next one).
                const size_t n = std::min(want, owed_);
                pending_.assign(n, 0);
                owed_ -= n;
            }
        }
    }
    // Every request is answered in full (short answers would shrink the server's queue below its target
    // and let it run dry); what is left of a frame waits here for the next request.
    while (pending_.size() < want) {
        frames_.clear();
        callback_(frames_);
        // Silence beyond what covers this request goes (a backlog drains at the next pause); voice stays.
        KVROutputCatchUp::trim(frames_, pending_.size(), want + kFrame - 1, kFrame);
        if (frames_.empty()) break;
        for (size_t at = 0; at + kFrame <= frames_.size(); at += kFrame)
            silentRun_ = KVROutputCatchUp::isSilent(frames_.data() + at, kFrame) ? silentRun_ + 1 : 0;
        pending_.insert(pending_.end(), frames_.begin(), frames_.end());
    }
    return {pending_.data(), std::min(want, pending_.size())};
}

void KVROutputFeeder::written(size_t bytes) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, pending_.size())));
}
