/*
 * Tests the lecture recording flow end to end: when an on-demand or manual recording may start,
 * the order of hooks around start and stop, and the merge that follows. The rig builds a still
 * screen source that hands its frame callback to the test, plus a voice recorder and a screen
 * recorder sharing one manual steady clock. It adds a merge controller with a ready callback and
 * hooks whose answers the test flips through plain flags and whose calls are logged as event
 * names. Nothing runs on its own: the test moves the run loop and the clock and pushes voice and
 * picture frames itself.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "record/KVRAudioRecoder.h"
#include "record/KVRFileMergeViewController.h"
#include "record/KVRLectureRecording.h"
#include "record/KVRMediaFixture.h"
#include "record/KVRRecordTestSupport.h"
#include "record/KVRScreenFrameSource.h"
#include "record/KVRScreenRecorder.h"
#include "support/KVREventually.h"
#include "support/KVRLocalTime.h"
#include "support/KVRTempDir.h"

namespace {
// Captures nothing itself: start keeps the callback so the test can push pictures, and stop clears
// it so later pushes are skipped.
struct StillScreen : KVRScreenFrameSource {
    FrameCallback onFrame;
    bool start(int, FrameCallback callback) override {
        onFrame = std::move(callback);
        return true;
    }
    void stop() override { onFrame = nullptr; }
    std::pair<int, int> pictureSize() const override { return {64, 48}; }
};

struct Rig {
    KVRTempDir dir;
    kvrtest::ManualSteadyClock clock;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<StillScreen> screen = std::make_shared<StillScreen>();
    std::shared_ptr<KVRAudioRecoder> voices;
    std::shared_ptr<KVRFileMergeViewController> merge;
    std::unique_ptr<KVRLectureRecording> recording;
    // Flags the hooks read: permission for on-demand recording, whether it is lecture time, and
    // whether an upload is running.
    bool permitted = true, lectureTime = false, uploading = false;
    // What the save dialog returns; empty means the user cancelled.
    std::optional<std::string> savePath;
    std::string offeredName;
    std::vector<std::string> events, ready;

    Rig() {
        KVRAudioRecoder::Options o;
        o.tempFolder = dir.str() + "/";
        o.steadyClock = clock.clock();
        voices = std::make_shared<KVRAudioRecoder>(o);
        const auto when = [] { return kvrtest::localTime(2025, 12, 29, 10, 5, 7); };
        auto recorder = std::make_shared<KVRScreenRecorder>(
            voices, screen, KVRScreenRecorder::Setup{o.tempFolder, "C", "U", 1, when, clock.clock()});
        merge = std::make_shared<KVRFileMergeViewController>(loop, voices, nullptr,
                                                             [this](const std::string& p) { ready.push_back(p); });
        KVRLectureRecording::Hooks hooks;
        hooks.mayRecordOnDemand = [this] { return permitted; };
        hooks.isLectureTime = [this] { return lectureTime; };
        hooks.isUploading = [this] { return uploading; };
        // Each hook that reports an action appends a name, so a test can check both which hooks
        // ran and in what order.
        hooks.startedAutoRecord = [this] { events.push_back("clock"); };
        hooks.setRecordControlStatus = [this] { events.push_back("refresh"); };
        hooks.enableMoveWindow = [this](bool enable) { events.push_back(enable ? "unlock" : "lock"); };
        hooks.chooseSavePath = [this](const std::string& name) {
            offeredName = name;
            return savePath;
        };
        recording = std::make_unique<KVRLectureRecording>(loop, recorder, merge, nullptr, hooks, when);
    }
    // Pushes a 320-byte voice frame every 20 ms and, while the screen is started, a 64 × 48
    // picture every 40 ms with a 256-byte stride, all stamped with the clock time.
    void record(int seconds) {
        auto pixels = std::make_shared<std::vector<uint8_t>>(64 * 48 * 4, 50);
        for (int64_t t = 0; t < seconds * 1000; t += 20) {
            clock.ms = t;
            voices->putData("u", std::vector<uint8_t>(320, 3));
            if (screen->onFrame && t % 40 == 0)
                screen->onFrame(
                    {64, 48, 256, pixels, std::chrono::steady_clock::time_point(std::chrono::milliseconds(t))});
        }
    }
};
}  // namespace

TEST(KVRLectureRecordingTest, OnDemandStartsASecondLaterOnlyWhenAllowedAndNotDuringAMerge) {
    Rig rig;
    rig.permitted = false;
    // First not permitted, then permitted but outside lecture time: neither schedules a start, as
    // two seconds on the loop show.
    rig.recording->startOndemandRecord(false);
    rig.permitted = true;
    rig.recording->startOndemandRecord(true);  // outside the lecture time
    rig.loop->advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(rig.recording->isRecording());

    rig.lectureTime = true;
    rig.recording->startOndemandRecord(true);
    rig.recording->startOndemandRecord(false);  // scheduled once
    // The start fires only once a whole second has passed on the loop: nothing at 999 ms,
    // recording at 1000 ms.
    rig.loop->advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(rig.recording->isRecording());
    rig.loop->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(rig.recording->isRecording());
    // Starting reports the auto-record clock, locks the window, then refreshes the record
    // controls, in that order.
    EXPECT_EQ(rig.events, (std::vector<std::string>{"clock", "lock", "refresh"}));

    rig.record(3);  // the sound starts 2 s in
    rig.events.clear();
    rig.recording->stopRecord();
    EXPECT_FALSE(rig.recording->isRecording());
    // Stopping unlocks the window, refreshes the controls and hands the files to the merge.
    EXPECT_EQ(rig.events, (std::vector<std::string>{"unlock", "refresh"}));
    ASSERT_TRUE(rig.merge->isBusy());
    rig.recording->startRecordEx();
    EXPECT_FALSE(rig.recording->isRecording()) << "refused while the last recording is saved";

    // Polls the loop in 100 ms steps until the background merge ends.
    ASSERT_TRUE(kvrtest::eventually([&] {
        rig.loop->advance(std::chrono::milliseconds(100));
        return !rig.merge->isBusy();
    }));
    ASSERT_EQ(rig.ready.size(), 1u);
    EXPECT_EQ(kvrtest::probe(rig.ready[0]).size(), 2u) << "picture and sound";

    rig.uploading = true;
    rig.recording->startRecordEx();
    EXPECT_FALSE(rig.recording->isRecording()) << "refused while the last recording is uploaded";
    rig.uploading = false;
    rig.recording->startRecordEx();
    EXPECT_TRUE(rig.recording->isRecording());
    rig.recording->stopRecord();
    // Lets the last merge finish before the rig goes away.
    EXPECT_TRUE(rig.merge->waitForEnd(std::chrono::seconds(60)));
}

TEST(KVRLectureRecordingTest, ManualRecordingAsksForAPathAndMergesThere) {
    Rig rig;
    // No save path yet: the dialog is cancelled, so only the controls are refreshed and nothing
    // starts.
    rig.recording->startRecord();
    EXPECT_EQ(rig.offeredName, "record_202612363_100507.mov");
    EXPECT_FALSE(rig.recording->isRecording()) << "cancelled";
    EXPECT_EQ(rig.events, std::vector<std::string>{"refresh"});

    rig.savePath = rig.dir.str() + "/talk.mov";
    // With a path chosen the manual recording starts at once, without the one-second delay.
    rig.recording->startRecord();
    ASSERT_TRUE(rig.recording->isRecording());
    rig.record(3);
    rig.recording->stopRecord();
    ASSERT_TRUE(rig.recording->waitForMerge(std::chrono::seconds(30)));
    // waitForMerge returns once the merge ends; one more turn of the loop lets the controller see
    // it and become idle.
    rig.loop->advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(rig.merge->isBusy());
    const auto movie = kvrtest::probe(*rig.savePath);
    ASSERT_EQ(movie.size(), 2u);
    // Manual recordings go to the chosen path, never to the ready callback.
    EXPECT_TRUE(rig.ready.empty());
}
