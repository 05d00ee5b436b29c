#pragma once
// Serves a sound server's playback requests from an output callback. The server asks in periods
// shorter than a frame, in byte counts it rounds to its own sample size; the callback hands over whole
// 20 ms frames. A frame is taken only when what is left of the last one does not cover a request, so
// the callback runs once per frame played (its silence and its recording hand-off stay in step with
// the sound), and nothing beyond the request plus the rest of one frame waits on the client side.
// In a pause (silent frames in a row), when the rest of a frame is silence and the callback has sound
// queued, that sound goes first and the silence is owed: it is played at the next pause, so sound and
// callback stay in step. The first words after a pause then wait for the next request (one period), not
// for the next frame boundary.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/KVRAudioBackend.h"

class KVROutputFeeder {
public:
    explicit KVROutputFeeder(KVRAudioBackend::OutputCallback callback, KVRAudioBackend::QueuedCheck queued = {});

    // What to write for a request of `requested` bytes: that many (whole samples), fewer only when the
    // callback gave nothing. Call `written` after.
    std::span<const uint8_t> serve(size_t requested);
    void written(size_t bytes);

    size_t pendingBytes() const { return pending_.size(); }
    size_t owedSilenceBytes() const { return owed_; }

private:
    KVRAudioBackend::OutputCallback callback_;
    KVRAudioBackend::QueuedCheck queued_;
    size_t owed_ = 0;    // bytes of silence handed over by the callback, put off to the next pause
    int silentRun_ = 0;  // silent frames handed over in a row, the last one included
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> frames_;
};
