#pragma once
// Whether the local user may speak now (room type, rights, push-to-talk). Whoever applies a change of
// the conference state or of the push-to-talk key sets it; the capture reads it once per 20 ms frame,
// lock-free, instead of asking the conference state.
#include <atomic>

class KVRSpeakingRight {
public:
    void set(bool allowed) { allowed_.store(allowed, std::memory_order_relaxed); }
    bool allowed() const { return allowed_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> allowed_{false};
};
