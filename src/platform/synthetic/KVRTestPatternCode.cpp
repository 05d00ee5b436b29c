/*
 * Paints a frame number as a row of black and white cells along the bottom of an RGB picture, and
 * reads it back. The RGB, 32-bit and camera-frame readers only turn their pixel layout into a luma
 * callback for the shared template reader. latestWithCode then turns the 11-bit number read back
 * into a full frame number.
 */
#include "platform/synthetic/KVRTestPatternCode.h"

#include <algorithm>

#include "platform/KVRCameraBackend.h"

namespace kvr::pattern {

// The row is at least 4 pixel rows high, otherwise an eighth of the picture: 59 rows give 7, and
// 240 give 30.
int codeRowHeight(int height) { return std::max(4, height / 8); }

void paintCode(uint32_t n, uint8_t* rgb, int width, int height, int bytesPerRow) {
    if (!rgb || width < kCodeCells || height < 8 || bytesPerRow < width * 3) return;
    const uint32_t value = n % kCodeModulus;
    // The 11 code bits sit above the 3 check bits, making the 14 bits that cells 1..14 show, most
    // significant first; value 5 puts 00000000101 in cells 1..11.
    const uint32_t bits = value << kCheckBits | codeCheck(value);
    bool on[kCodeCells] = {};
    on[0] = true;
    for (int c = 1; c < kCodeCells - 1; ++c) on[c] = (bits >> (kCodeCells - 2 - c) & 1) != 0;
    const int y0 = height - codeRowHeight(height);
    for (int y = y0; y < height; ++y) {
        uint8_t* row = rgb + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
        for (int x = 0; x < width; ++x) {
            const uint8_t v = on[x * kCodeCells / width] ? 255 : 0;
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
        }
    }
}

namespace {
// The weights sum to 256, so pure white gives (255 × 256) >> 8 = 255 and black gives 0.
int luma(uint8_t r, uint8_t g, uint8_t b) { return (r * 77 + g * 150 + b * 29) >> 8; }
}  // namespace

std::optional<uint32_t> readCode(const uint8_t* rgb, int width, int height, int bytesPerRow) {
    if (!rgb || bytesPerRow < width * 3) return std::nullopt;
    return readCode(width, height, [&](int x, int y) {
        const uint8_t* p = rgb + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow) + static_cast<size_t>(x) * 3;
        return luma(p[0], p[1], p[2]);
    });
}

std::optional<uint32_t> readCode(const uint32_t* argb, int width, int height, int wordsPerRow) {
    if (!argb || wordsPerRow < width) return std::nullopt;
    return readCode(width, height, [&](int x, int y) {
        const uint32_t p = argb[static_cast<size_t>(y) * static_cast<size_t>(wordsPerRow) + static_cast<size_t>(x)];
        return luma(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
    });
}

std::optional<uint32_t> readCode(const KVRCameraFrame& frame) {
    if (!frame.isUsable()) return std::nullopt;
    return readCode(frame.baseAddress(), frame.width, frame.height, frame.bytesPerRow);
}

// Keeps n's upper bits and puts the code below them: code 100 and n 5000 give base 4096 and 4196;
// code 1000 and n 4100 overshoot at 5096, so the result is 3048.
uint32_t latestWithCode(uint32_t code, uint32_t n) {
    code %= kCodeModulus;
    const uint32_t base = n - n % kCodeModulus;
    if (base + code <= n) return base + code;
    return base >= kCodeModulus ? base - kCodeModulus + code : code;
}

}  // namespace kvr::pattern
