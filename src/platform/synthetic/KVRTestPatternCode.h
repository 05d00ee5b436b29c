#pragma once
// The frame number as a coarse code along the bottom of the test pattern: a row of 16 black or white
// cells, big enough to be read back from a tile painted as small as 95 × 59 after the codec and any
// scaling. Cell 0 is always white and cell 15 always black (they give the threshold and show that the
// row is there at all), cells 1..13 carry the number's low 13 bits, most significant first, and cell 14
// their parity.
#include <algorithm>
#include <cstdint>
#include <optional>

struct KVRCameraFrame;

namespace kvr::pattern {

constexpr int kCodeCells = 16;
constexpr int kCodeBits = 13;
constexpr uint32_t kCodeModulus = 1u << kCodeBits;  // numbers read back modulo this

// The code row's height in a picture `height` rows high.
int codeRowHeight(int height);

// Paints the code of `n` into packed 24-bit pixels (R, G, B).
void paintCode(uint32_t n, uint8_t* rgb, int width, int height, int bytesPerRow);

// Reads the code back: `luma(x, y)` gives 0..255 for a pixel of a width × height picture. Nothing when
// the row is missing, too faint or its parity is wrong.
template <typename Luma>
std::optional<uint32_t> readCode(int width, int height, Luma luma);

// The same for packed 24-bit pixels, and for 32-bit pixels 0xAARRGGBB as Qt's RGB32 holds them.
std::optional<uint32_t> readCode(const uint8_t* rgb, int width, int height, int bytesPerRow);
std::optional<uint32_t> readCode(const uint32_t* argb, int width, int height, int wordsPerRow);
std::optional<uint32_t> readCode(const KVRCameraFrame& frame);

// How far frame number `n` is ahead of a code read back as `code` (for matching a painted tile to the
// frame it came from): the largest number not above `n` with that code (the code itself when none is).
uint32_t latestWithCode(uint32_t code, uint32_t n);

// ---------------------------------------------------------------------------------------------------------

template <typename Luma>
std::optional<uint32_t> readCode(int width, int height, Luma luma) {
    if (width < kCodeCells || height < 8) return std::nullopt;
    const int rowHeight = codeRowHeight(height);
    const int y0 = height - rowHeight;
    // The middle half of each cell, both ways: clear of the codec's ringing at the edges.
    int cell[kCodeCells];
    for (int c = 0; c < kCodeCells; ++c) {
        const int left = c * width / kCodeCells;
        const int right = (c + 1) * width / kCodeCells;
        const int cw = right - left;
        const int xa = left + cw / 4, xb = std::max(xa + 1, right - cw / 4);
        const int ya = y0 + rowHeight / 4, yb = std::max(ya + 1, height - rowHeight / 4);
        long sum = 0, count = 0;
        for (int y = ya; y < yb; ++y)
            for (int x = xa; x < xb; ++x) {
                sum += luma(x, y);
                ++count;
            }
        cell[c] = static_cast<int>(sum / count);
    }
    const int white = cell[0], black = cell[kCodeCells - 1];
    if (white - black < 96) return std::nullopt;
    const int threshold = (white + black) / 2;
    uint32_t value = 0, parity = 0;
    for (int c = 1; c <= kCodeBits; ++c) {
        const uint32_t bit = cell[c] > threshold ? 1 : 0;
        value = value << 1 | bit;
        parity ^= bit;
    }
    if ((cell[kCodeCells - 2] > threshold ? 1u : 0u) != parity) return std::nullopt;
    return value;
}

}  // namespace kvr::pattern
