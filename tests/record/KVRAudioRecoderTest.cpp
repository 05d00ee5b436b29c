#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "record/KVRAudioMixer.h"
#include "record/KVRAudioRecoder.h"
#include "record/KVRRecordTestSupport.h"
#include "record/KVRWavFile.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"

using kvrtest::readWav;
using Samples = std::vector<int16_t>;

namespace {
constexpr size_t kFrame = 160;

std::vector<uint8_t> frameOf(int16_t value) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i < kFrame; ++i) kvrtest::put16(b, static_cast<uint16_t>(value));
    return b;
}

struct RecorderRig {
    KVRTempDir dir;
    kvrtest::ManualSteadyClock clock;
    std::unique_ptr<KVRAudioRecoder> recorder;

    explicit RecorderRig(std::chrono::milliseconds mixInterval = std::chrono::milliseconds(200)) {
        KVRAudioRecoder::Options o;
        o.tempFolder = dir.str() + "/";
        o.steadyClock = clock.clock();
        o.mixInterval = mixInterval;
        recorder = std::make_unique<KVRAudioRecoder>(o);
    }
    void at(int64_t ms) { clock.ms = ms; }
    // One frame per 20 ms of `value` from `fromMs` up to, not including, `toMs`.
    void speak(const std::string& user, int64_t fromMs, int64_t toMs, int16_t value) {
        for (int64_t t = fromMs; t < toMs; t += 20) {
            at(t);
            recorder->putData(user, frameOf(value));
        }
    }
    // The track of a user; only valid before a mix deletes it.
    Samples track(size_t index) {
        auto paths = recorder->trackPaths();
        std::sort(paths.begin(), paths.end());
        return index < paths.size() ? readWav(paths[index]) : Samples{};
    }
    std::string path(const char* name) const { return (dir.path() / name).string(); }
};

Samples constant(size_t count, int16_t value) { return Samples(count, value); }
Samples join(Samples a, const Samples& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

TEST(KVRAudioRecoderTest, LateUsersKeepTheSilenceBeyondTheTwoSecondsDiscarded) {
    struct Case {
        const char* name;
        int64_t firstFrameMs;
        int frames;
        Samples expected;
    };
    // 5 s late: 250 silent frames, 100 discarded, 3 s of silence kept. 1 s late: 50 silent frames
    // and the first 50 real ones discarded.
    const std::vector<Case> cases = {
        {"5 s", 5000, 1, join(constant(150 * kFrame, 0), constant(kFrame, 7))},
        {"1 s", 1000, 60, constant(10 * kFrame, 7)},
    };
    for (const auto& c : cases) {
        RecorderRig rig;
        ASSERT_TRUE(rig.recorder->startRecord());
        rig.at(c.firstFrameMs);
        for (int i = 0; i < c.frames; ++i) rig.recorder->putData("u1", frameOf(7));
        rig.at(c.firstFrameMs + 20 * c.frames);
        rig.recorder->stopRecord();
        EXPECT_EQ(rig.track(0), c.expected) << c.name;
    }
}

TEST(KVRAudioRecoderTest, ATrackStaysInStepThroughSilenceAndStopWritesEveryQueuedFrame) {
    RecorderRig rig;
    ASSERT_TRUE(rig.recorder->startRecord());
    rig.speak("u1", 0, 4000, 1);
    // Nothing arrives from 4 s to 6 s (the user lost the right to speak), then 1 s more.
    rig.speak("u1", 6000, 7000, 2);
    rig.at(7000);
    rig.recorder->stopRecord();
    // Discarded: the first 2 s; then 2 s of 1, 2 s of padding, 1 s of 2 — all queued frames written.
    EXPECT_EQ(rig.track(0), join(join(constant(100 * kFrame, 1), constant(100 * kFrame, 0)), constant(50 * kFrame, 2)));
}

TEST(KVRAudioRecoderTest, IdleFramesAreIgnoredAndASecondStartIsRefusedUntilStopped) {
    RecorderRig rig;
    rig.recorder->putData("u1", frameOf(1));
    EXPECT_TRUE(rig.recorder->trackPaths().empty());

    ASSERT_TRUE(rig.recorder->startRecord());
    rig.at(3000);
    EXPECT_FALSE(rig.recorder->startRecord());
    EXPECT_EQ(rig.recorder->getDummyRecordCount(), 150u) << "the first start time stays";
    rig.recorder->putData("u1", frameOf(5));
    // Voices beyond the bound are dropped, the recorded ones go on.
    for (size_t i = 0; i < KVRAudioRecoder::kMaxTracks + 5; ++i)
        rig.recorder->putData("extra" + std::to_string(i), frameOf(0));
    EXPECT_EQ(rig.recorder->trackPaths().size(), KVRAudioRecoder::kMaxTracks);
    rig.recorder->putData("u1", frameOf(5));
    rig.at(3040);
    rig.recorder->stopRecord();
    rig.recorder->putData("u2", frameOf(1));
    EXPECT_EQ(rig.recorder->trackPaths().size(), KVRAudioRecoder::kMaxTracks);
    ASSERT_TRUE(rig.recorder->mixWavFiles(rig.path("first.wav")));
    EXPECT_EQ(readWav(rig.path("first.wav")), join(constant(50 * kFrame, 0), constant(2 * kFrame, 5)));
    rig.recorder->resetBuffer();

    // A new recording has its own origin and tracks.
    rig.at(10000);
    ASSERT_TRUE(rig.recorder->startRecord());
    rig.speak("u1", 12000, 12100, 9);
    rig.at(12100);
    rig.recorder->stopRecord();
    ASSERT_TRUE(rig.recorder->mixWavFiles(rig.path("second.wav")));
    EXPECT_EQ(readWav(rig.path("second.wav")), constant(5 * kFrame, 9));
}

TEST(KVRAudioRecoderTest, MixLastsAsTheLongestTrackWhenAUserLeaves) {
    RecorderRig rig;
    ASSERT_TRUE(rig.recorder->startRecord());
    for (int64_t t = 0; t < 10000; t += 20) {
        rig.at(t);
        rig.recorder->putData("lecturer", frameOf(100));
        if (t < 4000) rig.recorder->putData("student", frameOf(10));
    }
    rig.at(10000);
    rig.recorder->stopRecord();
    const auto tracks = rig.recorder->trackPaths();
    ASSERT_TRUE(rig.recorder->mixWavFiles(rig.path("mix.wav")));
    EXPECT_EQ(readWav(rig.path("mix.wav")), join(constant(100 * kFrame, 110), constant(300 * kFrame, 100)));
    for (const auto& t : tracks) EXPECT_FALSE(std::filesystem::exists(t)) << "tracks go after a good mix";
}

TEST(KVRAudioRecoderTest, TracksAndMixEndExactlyAtTheStopWhateverArrivesLater) {
    RecorderRig rig(std::chrono::milliseconds(1));
    ASSERT_TRUE(rig.recorder->startRecord());
    rig.speak("a", 0, 5000, 100);
    // A burst at 4.5 s runs a second ahead of the clock, past the stop at 5 s; it reaches the disk
    // before the stop, so the stop has to cut the file, not only its queue.
    rig.at(4500);
    for (int i = 0; i < 50; ++i) rig.recorder->putData("b", frameOf(7));
    ASSERT_TRUE(kvrtest::eventually([&] {
        uint64_t bytes = 0;  // on disk: the headers tell the length only once a second
        for (const auto& t : rig.recorder->trackPaths()) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(t, ec);
            if (!ec) bytes += size;
        }
        return bytes >= 2 * 44 + (150 + 175) * kFrame * 2;
    }));
    const std::chrono::steady_clock::time_point stop{std::chrono::milliseconds(5000)};
    // Frames that arrive while the stop is on its way belong after it.
    rig.speak("a", 5000, 5300, 5);
    rig.recorder->stopRecord(stop);

    const size_t due = 150 * kFrame;  // 5 s less the 2 s discarded
    EXPECT_EQ(rig.recorder->runningMixedSamples(), due) << "the movie's sound ends at the stop";
    for (const auto& t : rig.recorder->trackPaths()) {
        EXPECT_EQ(readWav(t).size(), due) << t;
        // The header says so too: a reader that trusts it reads no cut-off tail.
        const auto layout = KVRWavFile::readVoiceLayout(t);
        ASSERT_TRUE(layout);
        std::ifstream in(t, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(layout->dataOffset - 4));
        uint8_t size[4] = {};
        in.read(reinterpret_cast<char*>(size), 4);
        EXPECT_EQ(uint32_t(size[0] | size[1] << 8 | size[2] << 16 | uint32_t(size[3]) << 24), due * 2) << t;
        EXPECT_EQ(std::filesystem::file_size(t), layout->dataOffset + due * 2) << t;
    }
    ASSERT_TRUE(rig.recorder->mixWavFiles(rig.path("mix.wav")));
    EXPECT_EQ(readWav(rig.path("mix.wav")), join(constant(125 * kFrame, 100), constant(25 * kFrame, 107)));
}

TEST(KVRAudioRecoderTest, RunningMixEqualsTheMixOfTheFinishedTracks) {
    RecorderRig rig(std::chrono::milliseconds(1));
    ASSERT_TRUE(rig.recorder->startRecord());
    // Time only goes forward, as a steady clock does: the mixer may run between any two frames.
    for (int64_t t = 0; t < 5000; t += 20) {
        rig.at(t);
        rig.recorder->putData("a", frameOf(30000));
        if (t >= 1000) rig.recorder->putData("b", frameOf(10000));  // joins late: padded
    }
    rig.at(5000);
    // At 5 s the mixer may go to 4 s, less the 2 s every track discards. A voice that comes after
    // that ("c") has silence where the mix is done already.
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.recorder->runningMixedSamples() == 100 * kFrame; }));
    for (int64_t t = 5000; t < 8000; t += 20) {
        rig.at(t);
        rig.recorder->putData("a", frameOf(static_cast<int16_t>(t % 3000)));
        rig.recorder->putData("b", frameOf(static_cast<int16_t>(-(t % 1000))));
        rig.recorder->putData("c", frameOf(-20000));
    }
    rig.at(8000);
    rig.recorder->stopRecord();
    std::vector<std::string> copies;
    for (const auto& t : rig.recorder->trackPaths()) {
        copies.push_back(t + ".copy");
        std::filesystem::copy_file(t, copies.back());
    }
    ASSERT_TRUE(rig.recorder->mixWavFiles(rig.path("running.wav")));
    ASSERT_TRUE(KVRAudioMix::mixFiles(copies, rig.path("whole.wav")));
    const auto running = readWav(rig.path("running.wav"));
    EXPECT_EQ(running.size(), 300 * kFrame);
    EXPECT_EQ(running, readWav(rig.path("whole.wav")));
    EXPECT_EQ(running.front(), 32767);
}

TEST(KVRAudioRecoderTest, NothingRecordedOrNoFolderMeansNoMix) {
    RecorderRig rig;
    EXPECT_FALSE(rig.recorder->mixWavFiles(rig.path("never.wav")));
    ASSERT_TRUE(rig.recorder->startRecord());
    rig.recorder->stopRecord();
    EXPECT_FALSE(rig.recorder->mixWavFiles(rig.path("silent.wav")));
    EXPECT_FALSE(std::filesystem::exists(rig.path("silent.wav")));

    KVRAudioRecoder noFolder(KVRAudioRecoder::Options{});
    EXPECT_FALSE(noFolder.startRecord());

    // A folder that cannot hold files: the voice is dropped, the recording goes on.
    KVRAudioRecoder::Options o;
    o.tempFolder = rig.path("missing") + "/";
    KVRAudioRecoder broken(o);
    ASSERT_TRUE(broken.startRecord());
    broken.putData("u1", frameOf(1));
    broken.putData("u1", frameOf(1));
    broken.stopRecord();
    EXPECT_FALSE(broken.mixWavFiles(rig.path("broken.wav")));
}
