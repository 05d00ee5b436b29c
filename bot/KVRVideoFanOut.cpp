/*
 * Passes each encoded segment to every registered sink, rewriting the frame index per member in a
 * shared copy buffer, so each member counts from 1 at the first key frame it received whole. add,
 * remove, framesSent and sendVideo share the member map under one mutex.
 */
#include "KVRVideoFanOut.h"

#include <algorithm>

#include "app/KVRLog.h"
#include "video/KVRVideoPayload.h"

void KVRVideoFanOut::add(const void* owner, std::shared_ptr<KVRVideoPayloadSink> sink) {
    std::lock_guard lock(mutex_);
    members_[owner] = Member{std::move(sink)};
}

void KVRVideoFanOut::remove(const void* owner) {
    std::lock_guard lock(mutex_);
    members_.erase(owner);
}

size_t KVRVideoFanOut::size() const {
    std::lock_guard lock(mutex_);
    return members_.size();
}

uint64_t KVRVideoFanOut::framesSent(const void* owner) const {
    std::lock_guard lock(mutex_);
    auto it = members_.find(owner);
    return it == members_.end() ? 0 : it->second.frames;
}

bool KVRVideoFanOut::sendVideo(std::span<const uint8_t> payload) {
    auto parsed = kvr::video::parsePayload(payload);
    if (!parsed) {
        // Our own encoder made it: a refusal is a fault here, worth one line now and then.
        if (refused_++ % 1000 == 0) KVRLog("video fan-out: refused own segment (%s)", parsed.reason().c_str());
        return false;
    }
    const uint32_t shared = parsed->header.frameIndex;
    const bool firstSegment = parsed->segmentHeader.index == 0;
    std::lock_guard lock(mutex_);
    copy_.assign(payload.begin(), payload.end());
    for (auto& [owner, m] : members_) {
        if (!m.started) {
            // A decoder needs a key frame first, and the whole of it.
            if (!parsed->header.keyFrame || !firstSegment) continue;
            m.started = true;
            // Joining at shared key frame 37 sets base to 36, so that frame goes out as 1 and
            // shared frame 40 as 4.
            m.base = shared - 1;
        }
        KVRVideoHeader header = parsed->header;
        header.frameIndex = shared - m.base;
        kvr::video::writeHeader(header, copy_);
        // Only first segments are counted, so frames counts frames, not segments.
        if (firstSegment) ++m.frames;
        m.sink->sendVideo(copy_);
    }
    return true;
}
