#pragma once
// The frame number as a coarse code along the bottom of the test pattern: a row of 16 black or white
// cells, big enough to be read back from a tile painted as small as 95 × 59 after the codec and any
// scaling. Cell 0 is always white and cell 15 always black (they give the threshold and show that the
// row is there at all), cells 1..11 carry the number's low 11 bits, most significant first, and cells
// 12..14 a check of them, so a picture that merely looks striped is seldom taken for a code.
#include <algorithm>
#include <cstdint>
#include <optional>

struct KVRCameraFrame;

namespace kvr::pattern {

constexpr int kCodeCells = 16;
constexpr int kCodeBits = 11;
constexpr int kCheckBits = 3;
static_assert(kCodeBits + kCheckBits == kCodeCells - 2);
constexpr uint32_t kCodeModulus = 1u << kCodeBits;  // numbers read back modulo this

// The code row's height in a picture `height` rows high.
int codeRowHeight(int height);

// The check cells' value for a number's code bits.
// (never all black or all white for the numbers whose cells are)
constexpr uint32_t codeCheck(uint32_t value) { return (value * 0x9Du >> 4 ^ value ^ value >> 7 ^ 5u) & 7u; }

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
        int lo = 255, hi = 0;
        for (int y = ya; y < yb; ++y)
            for (int x = xa; x < xb; ++x) {
                const int v = luma(x, y);
                sum += v;
                ++count;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // A cell is one flat shade; edges or text inside it mean this is no code row.
        if (hi - lo > 96) return std::nullopt;
        cell[c] = static_cast<int>(sum / count);
    }
    const int white = cell[0], black = cell[kCodeCells - 1];
    if (white - black < 96) return std::nullopt;
    const int threshold = (white + black) / 2;
    // Every cell plainly one or the other.
    const int margin = (white - black) / 4;
    uint32_t bits = 0;
    for (int c = 1; c < kCodeCells - 1; ++c) {
        if (cell[c] > black + margin && cell[c] < white - margin) return std::nullopt;
        bits = bits << 1 | (cell[c] > threshold ? 1u : 0u);
    }
    const uint32_t value = bits >> kCheckBits;
    if ((bits & ((1u << kCheckBits) - 1)) != codeCheck(value)) return std::nullopt;
    return value;
}

}  // namespace kvr::pattern
