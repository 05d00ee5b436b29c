#pragma once
// Waits for what another thread or process makes true: polls `condition` until it holds or `timeout`
// passes, and checks once more at the end. The pause between checks grows from 100 µs to 20 ms, so a
// condition that is nearly met is seen at once and a long wait costs little CPU. The time-out only
// bounds a failing test.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace kvrtest {
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::chrono::microseconds pause(100);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
    return condition();
}
}  // namespace kvrtest
