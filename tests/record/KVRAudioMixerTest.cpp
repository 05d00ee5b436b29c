/*
 * Tests the offline mixer of WAV voice tracks. Each case writes its tracks as WAV files into a
 * fresh temporary folder, mixes them into one file and reads the samples back. The cases pin the
 * summing rule (add every track at each index, then clip once to 16 bits) and the tolerance for
 * odd or broken input files. They also pin the header parser's refusal of layouts that would put
 * the samples in the wrong place.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "record/KVRAudioMixer.h"
#include "record/KVRRecordTestSupport.h"
#include "support/KVRTempDir.h"

using kvrtest::readWav;
using kvrtest::writeWav;
using Samples = std::vector<int16_t>;

namespace {
// Writes track i as t<i>.wav and mixes the files; a failed mix returns an empty vector, so a
// failure shows up as a mismatch against the expected samples.
Samples mixOf(const KVRTempDir& dir, const std::vector<Samples>& tracks) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < tracks.size(); ++i) {
        paths.push_back((dir.path() / ("t" + std::to_string(i) + ".wav")).string());
        writeWav(paths.back(), tracks[i]);
    }
    const auto out = (dir.path() / "mix.wav").string();
    if (!KVRAudioMix::mixFiles(paths, out)) return {};
    return readWav(out);
}
}  // namespace

TEST(KVRAudioMixTest, SumsEveryTrackAtEachIndexAndClipsOnce) {
    struct Case {
        const char* name;
        std::vector<Samples> tracks;
        Samples expected;
    };
    // 30000 + 10000 = 40000 clips to 32767 and −40000 clips to −32768; the short track's one
    // sample adds only at index 0.
    const std::vector<Case> cases = {
        {"loud pair clips high", {{30000}, {10000}}, {32767}},
        {"loud pair clips low", {{-30000}, {-10000}}, {-32768}},
        {"one track is kept as it is", {{1, -2, 32767, -32768}}, {1, -2, 32767, -32768}},
        {"a short track adds nothing past its end", {{1, 2, 3}, {10}}, {11, 2, 3}},
    };
    for (const auto& c : cases) {
        KVRTempDir dir;
        EXPECT_EQ(mixOf(dir, c.tracks), c.expected) << c.name;
    }
}

TEST(KVRAudioMixTest, ThreeTracksClipOnlyAfterTheSumInAnyOrder) {
    // Clipping pairwise would give 12767 when the loud pair comes first.
    std::vector<Samples> tracks = {{30000}, {10000}, {-20000}};
    // next_permutation visits every order only when it starts from the sorted one; all six orders
    // of the three tracks must give 30000 + 10000 − 20000 = 20000.
    std::sort(tracks.begin(), tracks.end());
    do {
        KVRTempDir dir;
        EXPECT_EQ(mixOf(dir, tracks), Samples{20000});
    } while (std::next_permutation(tracks.begin(), tracks.end()));
}

TEST(KVRAudioMixTest, FindsTheSamplesWhateverTheHeaderAndSkipsBadTracks) {
    KVRTempDir dir;
    auto path = [&](const char* name) { return (dir.path() / name).string(); };
    writeWav(path("44.wav"), {100, 200});
    writeWav(path("46.wav"), {1, 2, 3}, {.fmtSize = 18});
    writeWav(path("empty46.wav"), {}, {.fmtSize = 18});
    // Claims far more than the file holds: read to the file's end only.
    writeWav(path("lying.wav"), {1000, 1000}, {.dataSizeOverride = 0x7ffffff0});
    writeWav(path("rate.wav"), {5000, 5000, 5000, 5000, 5000}, {.rate = 44100});
    writeWav(path("stereo.wav"), {5000, 5000, 5000, 5000, 5000, 5000}, {.channels = 2});
    std::ofstream(path("junk.wav")) << "not a wave file at all";
    std::ofstream(path("zero.wav"));
    const std::vector<std::string> inputs = {path("44.wav"),    path("46.wav"),   path("empty46.wav"),
                                             path("lying.wav"), path("rate.wav"), path("stereo.wav"),
                                             path("junk.wav"),  path("zero.wav"), path("missing.wav")};
    ASSERT_TRUE(KVRAudioMix::mixFiles(inputs, path("mix.wav")));
    // Only 44, 46 and lying add samples: 100 + 1 + 1000 = 1101, 200 + 2 + 1000 = 1202, and 3 past
    // the others' end. The rate, stereo, junk, empty, zero-length and missing inputs add nothing,
    // yet the mix still succeeds.
    EXPECT_EQ(readWav(path("mix.wav")), (Samples{1101, 1202, 3}));
    // A fresh 44-byte header that tells the true length.
    EXPECT_EQ(std::filesystem::file_size(path("mix.wav")), 44u + 6u);

    // With no usable track at all the mix fails and leaves no output file.
    EXPECT_FALSE(KVRAudioMix::mixFiles({path("empty46.wav"), path("junk.wav")}, path("none.wav")));
    EXPECT_FALSE(std::filesystem::exists(path("none.wav")));
}

TEST(KVRWavFileTest, RefusesHeadersThatWouldMisplaceTheSamples) {
    // A header that puts the data chunk before any fmt chunk.
    std::vector<uint8_t> b;
    kvrtest::putTag(b, "RIFF");
    kvrtest::put32(b, 100);
    kvrtest::putTag(b, "WAVE");
    kvrtest::putTag(b, "data");
    kvrtest::put32(b, 4);
    kvrtest::put32(b, 0);
    EXPECT_FALSE(KVRWavFile::parseVoiceHeader(b, b.size())) << "data before fmt";
    // A chunk whose length runs past the head.
    std::vector<uint8_t> c;
    kvrtest::putTag(c, "RIFF");
    kvrtest::put32(c, 100);
    kvrtest::putTag(c, "WAVE");
    kvrtest::putTag(c, "LIST");
    kvrtest::put32(c, 0xfffffff0);
    EXPECT_FALSE(KVRWavFile::parseVoiceHeader(c, c.size()));
    EXPECT_FALSE(KVRWavFile::parseVoiceHeader(c, c.size() - 1)) << "head longer than the file";
}
