// The frame number's code row of the test pattern: read back from the pattern itself, from pictures
// that went through the codec, and from those shrunk to the smallest tile; refused when it is not there.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/synthetic/KVRTestPatternCamera.h"
#include "platform/synthetic/KVRTestPatternCode.h"
#include "support/KVREncodedPattern.h"
#include "video/KVRVideoReceiver.h"

namespace {
using kvr::pattern::readCode;

// Area-averaged shrink of packed RGB24 into RGB32 words, as a smooth paint into a small tile does.
std::vector<uint32_t> shrink(const uint8_t* rgb, int w, int h, int stride, int tw, int th) {
    std::vector<uint32_t> out(static_cast<size_t>(tw) * th);
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) {
            const int x0 = tx * w / tw, x1 = std::max(x0 + 1, (tx + 1) * w / tw);
            const int y0 = ty * h / th, y1 = std::max(y0 + 1, (ty + 1) * h / th);
            long sum[3] = {}, n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++n)
                    for (int c = 0; c < 3; ++c) sum[c] += rgb[static_cast<size_t>(y) * stride + x * 3 + c];
            out[static_cast<size_t>(ty) * tw + tx] =
                0xFF000000u | uint32_t(sum[0] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n);
        }
    return out;
}

TEST(KVRTestPatternCode, ReadsBackAtEverySizeAndShrunk) {
    const uint32_t numbers[] = {0, 1, 2, 1234, 2047, 2048 + 77, 4096, 1'000'003};
    const std::pair<int, int> sizes[] = {{160, 120}, {320, 240}, {640, 480}};
    for (auto [w, h] : sizes)
        for (uint32_t n : numbers) {
            const KVRCameraFrame f = KVRTestPatternCamera::render(n, w, h);
            EXPECT_EQ(readCode(f), n % kvr::pattern::kCodeModulus) << w << "x" << h << " #" << n;
            const auto small = shrink(f.baseAddress(), w, h, f.bytesPerRow, 95, 59);
            EXPECT_EQ(readCode(small.data(), 95, 59, 95), n % kvr::pattern::kCodeModulus) << w << "x" << h << " #" << n;
        }
}

TEST(KVRTestPatternCode, SurvivesTheCodecAtTheSmallestTile) {
    const auto payloads = kvrtest::encodedPattern(30, 320, 240);
    KVRVideoReceiver rx;
    std::map<uint32_t, uint32_t> codes;  // frame index -> code read from the shrunk picture
    int unread = 0;
    rx.setPictureCallback([&](const KVRVideoImage& pic, uint32_t frameIndex) {
        const auto small = shrink(pic.data, pic.width, pic.height, pic.bytesPerRow, 95, 59);
        if (auto code = readCode(small.data(), 95, 59, 95))
            codes[frameIndex] = *code;
        else
            ++unread;
    });
    for (const auto& p : payloads) rx.receivedVideoPayload(p);
    EXPECT_EQ(unread, 0);
    ASSERT_GE(codes.size(), 20u);
    // One pattern picture per sent frame: the code follows the sender's frame index at a fixed offset.
    const uint32_t offset = codes.begin()->first - codes.begin()->second;
    for (auto [index, code] : codes) EXPECT_EQ(index - code, offset) << "frame " << index;
}

TEST(KVRTestPatternCode, RefusesPicturesWithoutTheRow) {
    std::vector<uint32_t> grey(95 * 59, 0xFF808080u);
    EXPECT_FALSE(readCode(grey.data(), 95, 59, 95));
    // A white end and nothing else: what a light picture over a dark one looks like.
    std::vector<uint32_t> ends(95 * 59, 0xFF000000u);
    for (int y = 0; y < 59; ++y)
        for (int x = 0; x < 6; ++x) ends[static_cast<size_t>(y) * 95 + x] = 0xFFFFFFFFu;
    EXPECT_FALSE(readCode(ends.data(), 95, 59, 95));
    // A row whose last check cell was flipped.
    KVRCameraFrame f = KVRTestPatternCamera::render(5, 160, 120);
    auto* px = const_cast<uint8_t*>(f.baseAddress());
    for (int y = 120 - kvr::pattern::codeRowHeight(120); y < 120; ++y)
        for (int x = 14 * 10; x < 15 * 10; ++x)  // cell 14 of 16 in 160 columns
            for (int c = 0; c < 3; ++c) px[static_cast<size_t>(y) * f.bytesPerRow + x * 3 + c] ^= 0xFF;
    EXPECT_FALSE(readCode(f)) << "a single wrong cell must not read as another number";
    // Too small to hold the row, and buffers that do not match their size.
    EXPECT_FALSE(readCode(grey.data(), 15, 59, 15));
    EXPECT_FALSE(readCode(grey.data(), 95, 59, 90));
    EXPECT_FALSE(readCode(static_cast<const uint32_t*>(nullptr), 95, 59, 95));
}

TEST(KVRTestPatternCode, LatestNumberWithACode) {
    struct Case {
        uint32_t code, n, expected;
    };
    constexpr uint32_t M = kvr::pattern::kCodeModulus;
    const Case cases[] = {
        {5, 10, 5}, {5, M + 3, 5}, {5, M + 5, M + 5}, {M - 1, M + 1, M - 1}, {5, 3 * M + 9, 3 * M + 5}, {7, 3, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(kvr::pattern::latestWithCode(c.code, c.n), c.expected) << c.code << "@" << c.n;
}

}  // namespace
