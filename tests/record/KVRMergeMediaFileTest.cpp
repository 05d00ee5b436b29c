/*
 * Exercises KVRMergeMediaFile end to end on real files in a temporary folder. Each test starts a
 * job (merge, mergeToMP4 or movToMP4), blocks on wait() for its final status, then probes the
 * output's streams. Inputs come from the media fixture's writeCapture and from writeWav, and a
 * test skips itself when writeCapture reports no H.264 encoder. One merger is reused across jobs
 * within a test, and each job is awaited before the next one starts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "record/KVRMediaFixture.h"
#include "record/KVRMergeMediaFile.h"
#include "record/KVRRecordTestSupport.h"
#include "support/KVRTempDir.h"

namespace {
// Owns the temporary folder and one merger; path() joins a bare name onto the folder, so every
// input and output stays inside it.
struct MergeRig {
    KVRTempDir dir;
    KVRMergeMediaFile merger;
    std::string path(const char* name) const { return (dir.path() / name).string(); }
};

// True when any probed stream has the given codec; the order of the streams is not checked.
bool hasStream(const std::vector<kvrtest::StreamInfo>& s, AVCodecID codec) {
    return std::any_of(s.begin(), s.end(), [&](const auto& i) { return i.codec == codec; });
}
}  // namespace

TEST(KVRMergeMediaFileTest, MergeCopiesThePictureAndTheWavIntoAMovie) {
    MergeRig rig;
    if (!kvrtest::writeCapture(rig.path("cap.mov"), 2, false)) GTEST_SKIP() << "no H.264 encoder";
    kvrtest::writeWav(rig.path("voice.wav"), std::vector<int16_t>(16000, 1234));
    // A file already at the destination shows that the merge replaces it, since the job still
    // finishes with exactly two streams.
    std::ofstream(rig.path("out.mov")) << "an older movie the user chose to replace";
    rig.merger.merge(rig.path("cap.mov"), rig.path("voice.wav"), rig.path("out.mov"));
    ASSERT_EQ(rig.merger.wait(), KVRMergeMediaFile::Finished);
    const auto streams = kvrtest::probe(rig.path("out.mov"));
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_TRUE(hasStream(streams, AV_CODEC_ID_H264));
    EXPECT_TRUE(hasStream(streams, AV_CODEC_ID_PCM_S16LE));
    for (const auto& s : streams) {
        EXPECT_NEAR(s.seconds, 2.0, 0.15);
        // Picks the field by stream type: the video must be 64 pixels wide and the audio 8000 Hz,
        // the rate writeWav uses by default.
        EXPECT_EQ(s.type == AVMEDIA_TYPE_VIDEO ? s.width : s.sampleRate, s.type == AVMEDIA_TYPE_VIDEO ? 64 : 8000);
    }
}

TEST(KVRMergeMediaFileTest, Mp4ExportsPutTheIndexFirstAndKeepOnlyWhatTheyAreAskedFor) {
    MergeRig rig;
    // The last argument of writeCapture gives the capture sound; mute.mov below is written without
    // it.
    if (!kvrtest::writeCapture(rig.path("cap.mov"), 2, true)) GTEST_SKIP() << "no H.264 encoder";
    ASSERT_TRUE(kvrtest::writeCapture(rig.path("mute.mov"), 1, false));
    struct Case {
        const char* name;
        std::function<void()> start;
        const char* output;
        std::vector<AVCodecID> codecs;
    };
    // none.wav is never written, so mergeToMP4 keeps the capture's own AAC when there is one and
    // otherwise the picture alone.
    const std::vector<Case> cases = {
        {"merge to MP4 keeps the capture's AAC",
         [&] { rig.merger.mergeToMP4(rig.path("cap.mov"), rig.path("none.wav"), rig.path("a.mp4")); },
         "a.mp4",
         {AV_CODEC_ID_H264, AV_CODEC_ID_AAC}},
        {"a capture without sound gives the picture",
         [&] { rig.merger.mergeToMP4(rig.path("mute.mov"), rig.path("none.wav"), rig.path("b.mp4")); },
         "b.mp4",
         {AV_CODEC_ID_H264}},
        {"picture only",
         [&] { rig.merger.movToMP4(rig.path("cap.mov"), rig.path("c.mp4")); },
         "c.mp4",
         {AV_CODEC_ID_H264}},
    };
    for (const auto& c : cases) {
        c.start();
        ASSERT_EQ(rig.merger.wait(), KVRMergeMediaFile::Finished) << c.name;
        const auto streams = kvrtest::probe(rig.path(c.output));
        ASSERT_EQ(streams.size(), c.codecs.size()) << c.name;
        for (auto codec : c.codecs) EXPECT_TRUE(hasStream(streams, codec)) << c.name;
        const std::string bytes = kvrtest::readFile(rig.path(c.output));
        // moov found before mdat shows the index was put first; a missing moov gives npos, which
        // is never less, so the check fails.
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << c.name << ": the index comes first";
    }
}

TEST(KVRMergeMediaFileTest, AFailedExportSaysSoAndLeavesNoFile) {
    MergeRig rig;
    // A fresh merger reports Finished before any job has run.
    EXPECT_EQ(rig.merger.getStatus(), KVRMergeMediaFile::Finished);
    std::ofstream(rig.path("junk.mov")) << "no movie";
    // missing.mov does not exist and junk.mov is plain text, so both jobs must end Failed.
    rig.merger.movToMP4(rig.path("missing.mov"), rig.path("a.mp4"));
    EXPECT_EQ(rig.merger.wait(), KVRMergeMediaFile::Failed);
    rig.merger.merge(rig.path("junk.mov"), rig.path("missing.wav"), rig.path("b.mov"));
    EXPECT_EQ(rig.merger.wait(), KVRMergeMediaFile::Failed);
    // Neither the output nor its .part working file may survive a failed job.
    for (const char* name : {"a.mp4", "a.mp4.part", "b.mov", "b.mov.part"})
        EXPECT_FALSE(std::filesystem::exists(rig.path(name))) << name;
}
