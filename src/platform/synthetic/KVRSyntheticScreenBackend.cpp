/*
 * Builds the four-quarter picture on each request and answers grabDisplay synchronously, with
 * nothing when disabled or for any display but 0.
 */
#include "platform/synthetic/KVRSyntheticScreenBackend.h"

KVRScreenImage KVRSyntheticScreenBackend::picture(int width, int height) {
    KVRScreenImage image{width, height, {}};
    if (width <= 0 || height <= 0) return image;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer halving puts the odd middle column and row in the right and bottom quarters.
            // For example, with width 5, columns 2 to 4 are right.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
        }
    return image;
}

void KVRSyntheticScreenBackend::grabDisplay(int index, Done done) {
    if (!done) return;
    if (!available_ || index != 0) {
        done(std::nullopt);
        return;
    }
    done(picture(width_, height_));
}
