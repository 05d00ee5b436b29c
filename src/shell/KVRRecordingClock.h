#pragma once
// The toolbar's recording clock: the time since a recording started, as "hh:mm:ss". It measures on the
// steady clock, so setting the system's date during a lecture does not make the clock jump. The widget
// owns the 1-second timer and shows what a tick returns.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/KVRClock.h"

class KVRRecordingClock {
public:
    explicit KVRRecordingClock(KVRSteadyClock clock = kvrSteadyClock());

    // Starts (or starts again) from 0.
    void start();
    // Stops and shows "00:00:00".
    void stop();
    bool isRunning() const { return _recordingStartTime.has_value(); }

    // A tick of the 1-second timer: nothing when stopped, else the elapsed time as shown.
    std::optional<std::string> timerRecordingTime();
    // What the clock shows now.
    const std::string& text() const { return text_; }
    int64_t recordingTime() const { return _recordingTime; }

    static std::string format(int64_t seconds);

private:
    KVRSteadyClock clock_;
    std::optional<std::chrono::steady_clock::time_point> _recordingStartTime;
    int64_t _recordingTime = 0;
    std::string text_;
};
