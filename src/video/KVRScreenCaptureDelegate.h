#pragma once
// The window side of capturing the screen to the board: the method dialog, the photograph and the
// full-screen selection. The dispatcher drives the flow; main thread only.
#include <cstdint>
#include <optional>

class KVRScreenCaptureDelegate {
public:
    virtual ~KVRScreenCaptureDelegate() = default;
    // Runs the method dialog modally: 0 (into the current page) or 1 (a new board content), nothing when
    // cancelled.
    virtual std::optional<int64_t> chooseCaptureMethod() = 0;
    // Photographs the first display and lets the user select a part of it. The outcome reaches the
    // dispatcher's capturedScreen (a path, or nothing when the file could not be written); a missing
    // photograph is told to the user and a cancelled selection reports nothing.
    virtual void photographForSelection() = 0;
    virtual void closeCaptureWindow() = 0;
};
