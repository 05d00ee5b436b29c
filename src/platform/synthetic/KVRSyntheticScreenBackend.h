#pragma once
// A display that always shows the same picture: four coloured quarters (red, green, blue, white from the
// top left, clockwise), so a test can tell which part of it a capture kept. `available(false)` makes it a
// machine without a display photograph.
#include "platform/KVRScreenBackend.h"

class KVRSyntheticScreenBackend : public KVRScreenBackend {
public:
    static constexpr uint32_t kTopLeft = 0xffff0000, kTopRight = 0xff00ff00, kBottomRight = 0xff0000ff,
                              kBottomLeft = 0xffffffff;

    explicit KVRSyntheticScreenBackend(int width = 320, int height = 240) : width_(width), height_(height) {}
    void setAvailable(bool available) { available_ = available; }
    // Answers at once: the picture for display 0, nothing for any other.
    void grabDisplay(int index, Done done) override;
    std::string lastError() const override { return available_ ? std::string() : "no display"; }

    static KVRScreenImage picture(int width, int height);

private:
    int width_, height_;
    bool available_ = true;
};
