/*
 * Drives KVRMovieEncoder directly: open() with a KVRMovieSettings, then writePicture for each
 * frame slot and writeAudio for each block of samples, then close(). One test checks that a copy
 * taken before close already probes with a video stream, and that the closed file carries H.264 at
 * the requested size and AAC at the requested rate. The other checks that open rejects an odd
 * width and a missing folder, and that writePicture is refused while nothing is open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "record/KVRMediaFixture.h"
#include "record/KVRMovieEncoder.h"
#include "support/KVRTempDir.h"

namespace {
// Frame of width by height four-byte pixels, every byte set to level, with a row stride of
// width*4; the last field is left default.
KVRScreenFrame solidFrame(int width, int height, uint8_t level) {
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(width) * height * 4, level);
    return {width, height, width * 4, pixels, {}};
}

// Sine of hz sampled at 8000 Hz with peak 8000, so 8000 samples make one second of tone.
std::vector<int16_t> tone(size_t samples, double hz) {
    std::vector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i) s[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / 8000.0));
    return s;
}

// First stream of the given type, or null when the probe found none.
const kvrtest::StreamInfo* find(const std::vector<kvrtest::StreamInfo>& s, AVMediaType type) {
    for (const auto& i : s)
        if (i.type == type) return &i;
    return nullptr;
}
}  // namespace

TEST(KVRMovieEncoderTest, WritesAFragmentedMovieThatPlaysBeforeItIsClosed) {
    KVRTempDir dir;
    const auto path = (dir.path() / "cap_temp.mov").string();
    KVRMovieSettings settings;
    settings.width = 320;
    settings.height = 180;
    settings.videoBitRate = 300000;
    settings.audioSampleRate = 48000;
    settings.audioBitRate = 2 * 61000;
    KVRMovieEncoder encoder;
    std::string error;
    ASSERT_TRUE(encoder.open(path, settings, error)) << error;
    // A 4:3 window letterboxed into 16:9.
    const auto frame = solidFrame(200, 150, 200);
    const auto voice = tone(8000 * 3, 440);
    // 90 picture slots, with a second of tone at slots 0, 30 and 60: subspan(slot/30*8000, 8000)
    // starts at samples 0, 8000 and 16000, using all 24000.
    for (int slot = 0; slot < 90; ++slot) {
        ASSERT_TRUE(encoder.writePicture(frame, slot));
        if (slot % 30 == 0) {
            ASSERT_TRUE(encoder.writeAudio(std::span(voice).subspan(slot / 30 * 8000, 8000)));
        }
    }
    // What a crash would leave: the fragments written so far.
    const auto cut = (dir.path() / "cut.mov").string();
    // Copying while the encoder is still open captures the file as it stands before close().
    std::filesystem::copy_file(path, cut);
    const auto partial = kvrtest::probe(cut);
    ASSERT_NE(find(partial, AVMEDIA_TYPE_VIDEO), nullptr) << "a cut-off capture still opens";

    ASSERT_TRUE(encoder.close()) << encoder.lastError();
    const auto streams = kvrtest::probe(path);
    const auto* video = find(streams, AVMEDIA_TYPE_VIDEO);
    const auto* audio = find(streams, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codec, AV_CODEC_ID_H264);
    // The 200x150 frame comes out at the 320x180 set in the settings, not at its own size.
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 180);
    EXPECT_EQ(audio->codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(audio->sampleRate, 48000);
}

TEST(KVRMovieEncoderTest, RefusesWhatItCannotWrite) {
    KVRTempDir dir;
    KVRMovieEncoder encoder;
    std::string error;
    KVRMovieSettings odd;
    // An odd width must make open fail.
    odd.width = 321;
    EXPECT_FALSE(encoder.open((dir.path() / "a.mov").string(), odd, error));
    // A path into a folder that does not exist fails and fills error.
    EXPECT_FALSE(encoder.open((dir.path() / "no" / "folder.mov").string(), KVRMovieSettings{}, error));
    EXPECT_FALSE(error.empty());
    // Both opens failed, so writing a picture is refused.
    EXPECT_FALSE(encoder.writePicture(solidFrame(4, 4, 0), 0)) << "not open";
}
