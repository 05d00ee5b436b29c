#pragma once
// What the hot-key tests' entry point started for them.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <QCoreApplication>

namespace kvrtest {
// The private message bus (its address as dbus-daemon printed it).
extern std::string privateBusAddress;

// Runs the Qt event loop until `condition` holds or `limit` passes; then checks once more.
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCoreApplication::processEvents();
    return condition();
}

// Runs the Qt event loop for `span`, so whatever was going to arrive has arrived.
inline void pumpFor(std::chrono::milliseconds span) {
    pumpUntil([] { return false; }, span);
}
}  // namespace kvrtest
