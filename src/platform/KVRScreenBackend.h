#pragma once
// The display photograph: a picture of one display, or nothing where the window system gives none. The
// answer may come later (a desktop portal asks the compositor), so it arrives through a callback on the
// main thread, exactly once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A picture as 32-bit 0xAARRGGBB words, row after row without padding.
struct KVRScreenImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool isUsable() const {
        return width > 0 && height > 0 && pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height);
    }
};

class KVRScreenBackend {
public:
    using Done = std::function<void(std::optional<KVRScreenImage>)>;
    virtual ~KVRScreenBackend() = default;
    // Photographs display `index` (0: the primary one) and reports it through `done`.
    virtual void grabDisplay(int index, Done done) = 0;
    // Why the last grab gave nothing, for the log.
    virtual std::string lastError() const { return {}; }
};
