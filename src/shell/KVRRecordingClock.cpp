/*
 * Measures recording time against an injected steady clock and formats it as hh:mm:ss. start
 * stores the start instant, each tick recomputes the seconds from it and caches the text, and stop
 * clears both.
 */
#include "shell/KVRRecordingClock.h"

#include <cstdio>

KVRRecordingClock::KVRRecordingClock(KVRSteadyClock clock) : clock_(std::move(clock)), text_(format(0)) {}

void KVRRecordingClock::start() {
    _recordingStartTime = clock_();
    _recordingTime = 0;
}

void KVRRecordingClock::stop() {
    _recordingStartTime.reset();
    _recordingTime = 0;
    text_ = format(0);
}

std::optional<std::string> KVRRecordingClock::timerRecordingTime() {
    if (!_recordingStartTime) return std::nullopt;
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_() - *_recordingStartTime).count();
    // Clamped to 0 if the injected clock reads earlier than the start.
    _recordingTime = elapsed < 0 ? 0 : elapsed;
    text_ = format(_recordingTime);
    return text_;
}

std::string KVRRecordingClock::format(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buf[32];
    // Hours do not wrap: 3725 s gives 01:02:05, and 360000 s gives 100:00:00.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
    return buf;
}
