/*
 * Tests the controller that merges a recorded picture file and the mixed voices into the final
 * movie on a background job, polled from a manual run loop. A rig wires a voice recorder, a fake
 * alert sink that keeps notices, and a view that counts how often it is shown and closed. The
 * ready callback collects every file handed on. The cases cover the on-demand merge into an mp4, a
 * manual merge with no sound, and a failed merge.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "record/KVRAudioRecoder.h"
#include "record/KVRFileMergeViewController.h"
#include "record/KVRMediaFixture.h"
#include "record/KVRRecordTestSupport.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"

namespace {
// Keeps only notices; alerts answer 0 and the file dialog is always cancelled.
struct NoticeAlerts : KVRAlerts {
    std::vector<std::string> notices;
    int showAlert(const std::string&, const std::vector<std::string>&, int) override { return 0; }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    void showNotice(const std::string& message, const std::string&, int) override { notices.push_back(message); }
};

struct RecordingView : KVRFileMergeView {
    int shown = 0, closed = 0;
    void showMerging(const std::string&, const std::string&) override { ++shown; }
    void closeWindow() override { ++closed; }
};

struct MergeRig {
    KVRTempDir dir;
    kvrtest::ManualSteadyClock clock;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<KVRAudioRecoder> voices;
    std::shared_ptr<NoticeAlerts> alerts = std::make_shared<NoticeAlerts>();
    RecordingView view;
    std::vector<std::string> ready;
    std::unique_ptr<KVRFileMergeViewController> controller;

    MergeRig() {
        KVRAudioRecoder::Options o;
        o.tempFolder = dir.str() + "/";
        o.steadyClock = clock.clock();
        voices = std::make_shared<KVRAudioRecoder>(o);
        controller = std::make_unique<KVRFileMergeViewController>(
            loop, voices, alerts, [this](const std::string& mp4) { ready.push_back(mp4); });
        controller->setView(&view);
    }
    // Records 3 s of one user's 320-byte frames, so 1 s is left after the first 2 s every voice
    // track discards.
    void recordVoice() {
        ASSERT_TRUE(voices->startRecord());
        for (int64_t t = 0; t < 3000; t += 20) {
            clock.ms = t;
            voices->putData("u", std::vector<uint8_t>(320, 1));
        }
        voices->stopRecord();
    }
    // Polls as the main thread would until the merge has ended.
    bool finish() {
        return kvrtest::eventually([&] {
            // Each turn advances the loop by one poll interval so the controller can see that the
            // background merge has ended; eventually retries until isBusy turns false.
            loop->advance(KVRFileMergeViewController::kPollInterval);
            return !controller->isBusy();
        });
    }
    std::string path(const char* name) const { return (dir.path() / name).string(); }
};
}  // namespace

TEST(KVRFileMergeViewControllerTest, OnDemandMergeHandsTheMp4OnAndDropsTheTemporaryFiles) {
    MergeRig rig;
    // 2 s of picture without sound; the voice mix is to supply the sound.
    if (!kvrtest::writeCapture(rig.path("cap_temp.mov"), 2, true)) GTEST_SKIP() << "no H.264 encoder";
    rig.recordVoice();
    // With an mp4 path the merge is the on-demand kind, whose result goes to the ready callback.
    rig.controller->merge(rig.path("cap_temp.mov"), rig.path("cap_temp.wav"), rig.path("cap.mov"), rig.path("cap.mp4"));
    EXPECT_TRUE(rig.controller->isBusy());
    EXPECT_EQ(rig.view.shown, 1);
    ASSERT_TRUE(rig.finish());
    EXPECT_EQ(rig.ready, std::vector<std::string>{rig.path("cap.mp4")});
    // Two streams in the mp4: picture and sound.
    EXPECT_EQ(kvrtest::probe(rig.path("cap.mp4")).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(rig.path("cap_temp.mov")));
    EXPECT_FALSE(std::filesystem::exists(rig.path("cap_temp.wav")));
    EXPECT_EQ(rig.view.closed, 1);
    EXPECT_TRUE(rig.alerts->notices.empty());
}

TEST(KVRFileMergeViewControllerTest, ManualWithoutSoundReplacesTheChosenFileWithThePicture) {
    MergeRig rig;
    if (!kvrtest::writeCapture(rig.path("cap.mov"), 1, false)) GTEST_SKIP() << "no H.264 encoder";
    const std::string picture = kvrtest::readFile(rig.path("cap.mov"));
    std::ofstream(rig.path("chosen.mov")) << "older movie";
    // none.wav never exists, so the picture alone becomes the chosen file and replaces its older
    // content.
    rig.controller->merge(rig.path("cap.mov"), rig.path("none.wav"), rig.path("chosen.mov"));
    ASSERT_TRUE(rig.finish());
    EXPECT_EQ(kvrtest::readFile(rig.path("chosen.mov")), picture);
    EXPECT_FALSE(std::filesystem::exists(rig.path("cap.mov")));
    EXPECT_TRUE(rig.ready.empty()) << "manual recordings are not uploaded";
}

TEST(KVRFileMergeViewControllerTest, AFailedMergeSaysSoAndKeepsEveryFile) {
    MergeRig rig;
    // A text file in place of the capture makes the merge fail.
    std::ofstream(rig.path("cap_temp.mov")) << "not a movie";
    rig.recordVoice();
    rig.controller->merge(rig.path("cap_temp.mov"), rig.path("cap_temp.wav"), rig.path("cap.mov"), rig.path("cap.mp4"));
    ASSERT_TRUE(rig.finish());
    // Exactly one notice, with the failure text; the temporary files stay and no mp4 is left
    // behind.
    EXPECT_EQ(rig.alerts->notices, std::vector<std::string>{KVRStrings::text("IDS_REC_MSG_FAILED_TO_RECORD_FILE")});
    EXPECT_TRUE(rig.ready.empty());
    EXPECT_TRUE(std::filesystem::exists(rig.path("cap_temp.mov")));
    EXPECT_TRUE(std::filesystem::exists(rig.path("cap_temp.wav")));
    EXPECT_FALSE(std::filesystem::exists(rig.path("cap.mp4")));
    // The view closes on failure just as on success.
    EXPECT_EQ(rig.view.closed, 1);
}
