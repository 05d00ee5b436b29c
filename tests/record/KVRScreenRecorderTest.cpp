/*
 * Drives KVRScreenRecorder with a fake picture source and a hand-stepped steady clock, so capture
 * length, streams and file names can be checked without a real screen. ScreenRig builds an audio
 * recorder and a screen recorder on one temporary folder and one ManualSteadyClock. run() then
 * moves that clock in 20 ms steps, feeding voice data to the audio recorder and pictures through
 * the callback the recorder handed to start(). Each test starts a recording, runs the rig, stops,
 * and probes the capture on disk; two tests then mix the voices and merge the capture the way a
 * caller would.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "record/KVRAudioRecoder.h"
#include "record/KVRMediaFixture.h"
#include "record/KVRMergeMediaFile.h"
#include "record/KVRODRecordInfoMaker.h"
#include "record/KVRRecordTestSupport.h"
#include "record/KVRScreenFrameSource.h"
#include "record/KVRScreenRecorder.h"
#include "support/KVRLocalTime.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"

namespace {
// Grabs nothing by itself: the test hands over each picture.
struct FakeScreen : KVRScreenFrameSource {
    // When false, start() refuses; the failed-start cases use it to make the grab fail.
    bool canStart = true;
    // An odd size: the manual test expects the capture at 300 x 200, one less in each direction.
    int width = 301, height = 201;
    // Set by start() and cleared by stop(); run() delivers pictures only while it is set, so none
    // arrive before the start or after the stop.
    FrameCallback onFrame;
    bool start(int, FrameCallback callback) override {
        if (!canStart) return false;
        onFrame = std::move(callback);
        return true;
    }
    void stop() override { onFrame = nullptr; }
    std::pair<int, int> pictureSize() const override { return {width, height}; }
};

struct ScreenRig {
    KVRTempDir dir;
    kvrtest::ManualSteadyClock clock;
    std::shared_ptr<KVRAudioRecoder> voices;
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::unique_ptr<KVRScreenRecorder> recorder;

    // The on-demand test with quality 1 expects a 1280 x 720 capture whatever the fake screen's
    // size, while the manual test keeps the same default and gets the window size.
    explicit ScreenRig(std::optional<int64_t> quality = 1) {
        KVRAudioRecoder::Options o;
        o.tempFolder = dir.str() + "/";
        // Both recorders read this one manual clock, so each clock.ms set in run() moves them
        // together.
        o.steadyClock = clock.clock();
        voices = std::make_shared<KVRAudioRecoder>(o);
        // The local-time function pins the start moment, which fixes the on-demand file names the
        // first test compares.
        KVRScreenRecorder::Setup setup{
            o.tempFolder, "C7", "U9", quality, [] { return kvrtest::localTime(2025, 12, 29, 10, 5, 7); },
            clock.clock()};
        recorder = std::make_unique<KVRScreenRecorder>(voices, screen, setup);
    }
    // `seconds` of pictures at 30 Hz and a steady voice for its first `voiceSeconds`.
    void run(int seconds, int voiceSeconds = 1000) {
        // One buffer shared by every picture, width * height * 4 bytes all set to 90: 301 x 201
        // gives 242004 bytes.
        auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(screen->width) * screen->height * 4, 90);
        // 20 ms steps: run(4) is 200 steps, each with one 320-byte piece of voice while the voice
        // lasts.
        for (int64_t t = 0; t < seconds * 1000; t += 20) {
            clock.ms = t;
            std::vector<uint8_t> voice(320, 0x10);
            if (t < voiceSeconds * 1000) voices->putData("lecturer", voice);
            // With 20 ms steps, t % 100 < 20 holds only at multiples of 100 ms, where three
            // pictures go out stamped t, t + 33 and t + 66; at t = 100 that is 100, 133 and 166
            // ms, so 30 pictures a second.
            if (t % 100 < 20 && screen->onFrame)
                for (int k = 0; k < 3; ++k)
                    screen->onFrame({screen->width, screen->height, screen->width * 4, pixels,
                                     std::chrono::steady_clock::time_point(std::chrono::milliseconds(t + k * 33))});
        }
        // Leaves the clock at the full length, e.g. 4000 ms for run(4), so a stop right after sees
        // the 4 s the first test expects.
        clock.ms = seconds * 1000;
    }
};

// First stream of the given type in a probe result, or null when there is none.
const kvrtest::StreamInfo* find(const std::vector<kvrtest::StreamInfo>& s, AVMediaType type) {
    for (const auto& i : s)
        if (i.type == type) return &i;
    return nullptr;
}
}  // namespace

TEST(KVRScreenRecorderTest, OnDemandRecordingBecomesAnMp4WithItsInfoFile) {
    ScreenRig rig(1);
    ASSERT_TRUE(rig.recorder->startOndemandRecord());
    EXPECT_TRUE(rig.recorder->isRecording());
    EXPECT_TRUE(rig.recorder->isOndemandFile());
    // A second start while recording must fail and leave the first recording running.
    EXPECT_FALSE(rig.recorder->startOndemandRecord()) << "a start while recording";
    const std::string base = rig.dir.str() + "/C7U9202612363100507";
    EXPECT_EQ(rig.recorder->getFileNameSave(), base + "_temp.mov");
    EXPECT_EQ(rig.recorder->getMP4FileName(), rig.dir.str() + "/mp4reocrd/C7U9202612363100507.mp4");
    EXPECT_TRUE(std::filesystem::is_directory(rig.dir.path() / "mp4reocrd"));

    rig.run(4);
    rig.recorder->stopRecord();
    EXPECT_FALSE(rig.recorder->isRecording());
    // Four seconds of the manual clock, not of wall time.
    EXPECT_NEAR(rig.recorder->recordedDuration(), 4.0, 0.05);

    const auto capture = kvrtest::probe(rig.recorder->getFileNameSave());
    const auto* video = find(capture, AVMEDIA_TYPE_VIDEO);
    const auto* audio = find(capture, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    // The on-demand capture is 1280 x 720 although the pictures are 301 x 201, and its sound is at
    // 32000 Hz.
    EXPECT_EQ(video->width, 1280);
    EXPECT_EQ(video->height, 720);
    EXPECT_EQ(audio->sampleRate, 32000);

    // The voices are mixed into the recorder's WAV name and the buffer reset before the merge
    // combines capture and WAV into the MP4.
    ASSERT_TRUE(rig.voices->mixWavFiles(rig.recorder->getFileNameAudio()));
    rig.voices->resetBuffer();
    KVRMergeMediaFile merger;
    merger.mergeToMP4(rig.recorder->getFileNameSave(), rig.recorder->getFileNameAudio(),
                      rig.recorder->getMP4FileName());
    ASSERT_EQ(merger.wait(), KVRMergeMediaFile::Finished);
    ASSERT_TRUE(KVRODRecordInfoMaker().make(rig.recorder->getMP4FileName(), rig.recorder->getInfoFileName()));
    // The information file must hold exactly the text infoText gives for 1280 x 720 and 4 s.
    EXPECT_EQ(kvrtest::readFile(rig.recorder->getInfoFileName()), KVRODRecordInfoMaker::infoText(1280, 720, 4));
}

TEST(KVRScreenRecorderTest, TheCapturesSoundEndsWithItsPicture) {
    struct Case {
        const char* name;
        int voiceSeconds;
    };
    // The running mix trails the clock by a second; the stop carries it, and the sound, to the end.
    for (const auto& c : std::vector<Case>{{"speaking to the end", 6}, {"falls silent at 3 s", 3}, {"no voice", 0}}) {
        ScreenRig rig(1);
        ASSERT_TRUE(rig.recorder->startOndemandRecord());
        rig.run(6, c.voiceSeconds);
        rig.recorder->stopRecord();
        const auto ends = kvrtest::streamEnds(rig.recorder->getFileNameSave());
        EXPECT_NEAR(ends.video, 6.0, 0.05) << c.name;
        // The sound must end within 0.1 s of the picture even when the voice stopped at 3 s or
        // never came.
        EXPECT_NEAR(ends.audio, ends.video, 0.1) << c.name;
        // Every voice's first 2 s are discarded: the sound starts there, and the picture from 0 s.
        if (c.voiceSeconds > 0) {
            EXPECT_NEAR(kvrtest::firstEvents(rig.recorder->getFileNameSave()).loudSound, 2.0, 0.05) << c.name;
        }
    }
}

TEST(KVRScreenRecorderTest, ManualRecordingKeepsTheWindowSizeAndTakesTheWavAtTheMerge) {
    ScreenRig rig;
    const std::string chosen = rig.dir.str() + "/talk.mov";
    // A chosen path makes a manual recording; the capture is kept under getFileNameSave() and the
    // chosen path only receives the merge.
    ASSERT_TRUE(rig.recorder->startRecord(chosen));
    EXPECT_FALSE(rig.recorder->isOndemandFile());
    EXPECT_EQ(rig.recorder->getFileName(), chosen);
    rig.run(3);
    rig.recorder->stopRecord();
    const auto capture = kvrtest::probe(rig.recorder->getFileNameSave());
    // The manual capture has no sound stream; the sound comes from the WAV at the merge.
    ASSERT_EQ(capture.size(), 1u) << "picture only";
    EXPECT_EQ(capture[0].width, 300);
    EXPECT_EQ(capture[0].height, 200);

    ASSERT_TRUE(rig.voices->mixWavFiles(rig.recorder->getFileNameAudio()));
    KVRMergeMediaFile merger;
    merger.merge(rig.recorder->getFileNameSave(), rig.recorder->getFileNameAudio(), chosen);
    ASSERT_EQ(merger.wait(), KVRMergeMediaFile::Finished);
    const auto movie = kvrtest::probe(chosen);
    const auto* sound = find(movie, AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(sound, nullptr);
    // The merged movie carries the sound as 16-bit little-endian PCM.
    EXPECT_EQ(sound->codec, AV_CODEC_ID_PCM_S16LE);
}

TEST(KVRScreenRecorderTest, AFailedStartStopsTheVoicesAndCountsNothing) {
    struct Case {
        const char* name;
        bool onDemand;
        bool screenStarts;
        int width;
    };
    // Each case breaks the start one way: the grab refused on demand, a zero window width on a
    // manual start, and the grab refused on a manual start.
    for (const auto& c : std::vector<Case>{{"grab refused", true, false, 640},
                                           {"no window size", false, true, 0},
                                           {"grab refused, manual", false, false, 640}}) {
        ScreenRig rig;
        rig.screen->canStart = c.screenStarts;
        rig.screen->width = c.width;
        const bool started =
            c.onDemand ? rig.recorder->startOndemandRecord() : rig.recorder->startRecord(rig.dir.str() + "/x.mov");
        EXPECT_FALSE(started) << c.name;
        EXPECT_FALSE(rig.recorder->isRecording()) << c.name;
        EXPECT_FALSE(rig.recorder->isOndemandFile()) << c.name;
        EXPECT_FALSE(rig.voices->isRecording()) << c.name;
        // A failed start must also stop the voices and clear their tracks, so nothing is left
        // counted from the attempt.
        EXPECT_TRUE(rig.voices->trackPaths().empty()) << c.name << ": voices reset";
    }
}
