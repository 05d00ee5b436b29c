#pragma once
// Clocks, injectable so that tests can stand at any date and time. The wall clock tells dates; the steady
// clock measures spans, which must not jump when the system's date is set.
#include <chrono>
#include <functional>

using KVRWallClock = std::function<std::chrono::system_clock::time_point()>;
using KVRSteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline KVRWallClock kvrSystemClock() {
    return [] { return std::chrono::system_clock::now(); };
}

inline KVRSteadyClock kvrSteadyClock() {
    return [] { return std::chrono::steady_clock::now(); };
}
