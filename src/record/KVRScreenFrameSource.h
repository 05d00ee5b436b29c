#pragma once
// Where the lecture recorder's pictures come from: the platform grabs the main window on a timer and
// hands each picture over with the steady-clock time it was taken.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One grabbed picture, 32-bit B, G, R, A bytes per pixel. The pixels are shared, never copied on.
struct KVRScreenFrame {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::shared_ptr<const std::vector<uint8_t>> pixels;
    std::chrono::steady_clock::time_point takenAt{};

    bool isUsable() const {
        return width > 0 && height > 0 && pixels && bytesPerRow >= width * 4 &&
               pixels->size() >= static_cast<size_t>(bytesPerRow) * static_cast<size_t>(height);
    }
};

class KVRScreenFrameSource {
public:
    using FrameCallback = std::function<void(KVRScreenFrame)>;
    virtual ~KVRScreenFrameSource() = default;
    // Starts grabbing `fps` pictures a second; false when nothing can be grabbed.
    virtual bool start(int fps, FrameCallback onFrame) = 0;
    virtual void stop() = 0;
    // The size the pictures have now (the window's), 0 × 0 when unknown.
    virtual std::pair<int, int> pictureSize() const = 0;
};
