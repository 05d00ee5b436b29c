/*
 * Tests that the movie recorder lines picture and sound up in time and accounts for every picture.
 * Both tests drive a manual steady clock, so time moves only when the test sets it. The first
 * routes a voice recorder's running mix into the movie as its sound sink and feeds 20 ms voice
 * frames and roughly 30 Hz solid pictures for 7 s. It then decodes the file to find when a beep
 * and a white picture first appear. The second checks that a start into a missing folder leaves
 * the recorder idle and ignoring frames, and that a flood of large pictures keeps the counters
 * consistent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "record/ADRecorder.h"
#include "record/KVRAudioRecoder.h"
#include "record/KVRMediaFixture.h"
#include "record/KVRRecordTestSupport.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"

namespace {
// Builds a picture of one grey level, 4 bytes per pixel with a row stride of width × 4, stamped at
// atMs on the steady clock; the pixel buffer is shared, so copies of the frame point at the same
// bytes.
KVRScreenFrame solid(int width, int height, uint8_t level, int64_t atMs) {
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(width) * height * 4, level);
    return {width, height, width * 4, pixels, std::chrono::steady_clock::time_point(std::chrono::milliseconds(atMs))};
}

// Makes 160 samples of 16-bit sound, 20 ms at 8 kHz: a 440 Hz sine at about half of full scale
// when beep is set, else silence. The phase comes from atMs, so consecutive frames join without a
// jump.
std::vector<uint8_t> voiceFrame(bool beep, int64_t atMs) {
    std::vector<uint8_t> b;
    for (int i = 0; i < 160; ++i) {
        const double t = atMs / 1000.0 + i / 8000.0;
        kvrtest::put16(b, static_cast<uint16_t>(beep ? int16_t(16000 * std::sin(2 * M_PI * 440 * t)) : 0));
    }
    return b;
}

KVRMovieSettings smallMovie() {
    KVRMovieSettings s;
    s.width = 160;
    s.height = 90;
    s.crf = 30;
    s.audioSampleRate = 48000;
    s.audioBitRate = 2 * 61000;
    s.audioStartSeconds = 2.0;  // every voice track discards its first 2 s
    return s;
}
}  // namespace

TEST(ADRecorderTest, ABeepAndAWhitePictureAtFiveSecondsLieTogetherInTheMovie) {
    KVRTempDir dir;
    kvrtest::ManualSteadyClock clock;
    KVRAudioRecoder::Options options;
    options.tempFolder = dir.str() + "/";
    options.steadyClock = clock.clock();
    options.mixInterval = std::chrono::milliseconds(1);
    KVRAudioRecoder voices(options);
    auto movie = std::make_shared<ADRecorder>(clock.clock());
    voices.setMixedAudioSink(movie);
    const auto path = (dir.path() / "cap_temp.mov").string();
    std::string error;
    ASSERT_TRUE(voices.startRecord());
    ASSERT_TRUE(movie->startRecording(path, smallMovie(), std::chrono::steady_clock::time_point(), error)) << error;

    int64_t nextPicture = 0;
    for (int64_t t = 0; t < 7000; t += 20) {
        clock.ms = t;
        // The event spans 5000 to 5199 ms of the clock, so the beep and the white pictures should
        // both first show at 5 s in the movie.
        const bool event = t >= 5000 && t < 5200;
        voices.putData("lecturer", voiceFrame(event, t));
        // A 30 Hz grabber; now and then it falls behind and skips a picture.
        for (; nextPicture <= t; nextPicture += 33) {
            // Within the 7 s only the picture stamped at 99 ms matches, so exactly one picture is
            // skipped and the recorder has an empty slot to count as missed.
            if (nextPicture % 1000 == 99) continue;
            movie->putFrame(solid(64, 48, event ? 255 : 20, nextPicture));
            // The encoder keeps up here; dropping is the other test's.
            ASSERT_TRUE(kvrtest::eventually([&] { return movie->queuedPictures() == 0; }));
        }
    }
    clock.ms = 7000;
    voices.stopRecord();
    ASSERT_TRUE(movie->stopRecording());
    const auto stats = movie->stats();
    EXPECT_EQ(stats.encoded, 210u) << "7 s at 30 slots a second";
    EXPECT_GT(stats.missed, 0u);
    EXPECT_EQ(stats.dropped, 0u);

    const auto events = kvrtest::firstEvents(path);
    EXPECT_NEAR(events.brightPicture, 5.0, 0.04);
    EXPECT_NEAR(events.loudSound, 5.0, 0.04);
    EXPECT_NEAR(events.brightPicture, events.loudSound, 0.04);
}

TEST(ADRecorderTest, AFullQueueDropsPicturesAndAFailedStartRecordsNothing) {
    KVRTempDir dir;
    kvrtest::ManualSteadyClock clock;
    ADRecorder movie(clock.clock());
    std::string error;
    // The folder "no" is never created, so the start fails; a picture put afterwards must not be
    // counted as grabbed.
    EXPECT_FALSE(movie.startRecording((dir.path() / "no" / "x.mov").string(), smallMovie(), {}, error));
    EXPECT_EQ(movie.recordingState(), ADRecorder::Idle);
    movie.putFrame(solid(64, 48, 0, 0));
    EXPECT_EQ(movie.stats().grabbed, 0u);

    ASSERT_TRUE(movie.startRecording((dir.path() / "x.mov").string(), smallMovie(), {}, error));
    EXPECT_EQ(movie.recordingState(), ADRecorder::Recording);
    auto big = solid(1280, 720, 0, 0);
    for (int i = 0; i < 500; ++i) {
        big.takenAt = std::chrono::steady_clock::time_point(std::chrono::milliseconds(i * 33));
        movie.putFrame(big);
    }
    clock.ms = 500 * 33;
    ASSERT_TRUE(movie.stopRecording());
    const auto stats = movie.stats();
    EXPECT_EQ(stats.grabbed, 500u);
    // Every grabbed picture is either dropped or encoded, and each empty slot that gets filled
    // counts as missed, so the counters must balance.
    EXPECT_EQ(stats.grabbed - stats.dropped + stats.missed, stats.encoded);
    // 500 pictures 33 ms apart span 16.5 s, and the stop at that clock time sets the length.
    EXPECT_NEAR(movie.recordedDuration(), 500 * 0.033, 0.05);
}
