#pragma once
// The displays a capture can photograph, as the window system listed them when this was made, and their
// photographs through the screen back-end.
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KVRScreenBackend;

class KVRScreenCapture {
public:
    using Done = std::function<void(std::optional<QImage>)>;
    explicit KVRScreenCapture(std::shared_ptr<KVRScreenBackend> backend);

    // Photographs display `index`; nothing (at once) when the index is not below dspCount.
    void capture(int64_t index, Done done);

    const std::vector<uint32_t>& getDisplays() const { return displays; }
    uint32_t getDspCount() const { return dspCount; }

private:
    std::shared_ptr<KVRScreenBackend> backend_;
    std::vector<uint32_t> displays;
    uint32_t dspCount = 0;
};
