// Camera settings file, the camera registry and the capture pipeline with the test-pattern camera.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/synthetic/KVRTestPatternCamera.h"
#include "platform/synthetic/KVRTestPatternCode.h"
#include "relay/KVRVideoPayloadSink.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"
#include "video/KVRLocalVideoViewDelegate.h"
#include "video/KVRVideoDataSender.h"

namespace {
// Reads the whole file as raw bytes; a missing file gives an empty string, so tests can compare
// file content directly.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
// Replaces the file's content in one statement; the temporary stream closes, and so flushes,
// before the next line reads the file back.
void spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// One camera whose format list holds 640x480 twice, so tests can see that duplicate formats are
// kept.
std::vector<KVRCameraDescription> oneCamera() { return {{"c0", "Cam", {{160, 120}, {640, 480}, {640, 480}}}}; }

struct CountingSink : KVRVideoPayloadSink {
    std::atomic<int> payloads{0};
    // Counts every payload and reports each as accepted.
    bool sendVideo(std::span<const uint8_t>) override {
        ++payloads;
        return true;
    }
};
struct CountingView : KVRLocalVideoViewDelegate {
    int frames = 0;
    void onVideoFrame(const KVRCameraFrame&) override { ++frames; }
};
}  // namespace

TEST(KVRCameraDevice, ConfigFileRoundTrip) {
    KVRTempDir dir;
    const std::string path = dir.str() + "/kelvara_camera_config.txt";
    {
        KVRCameraDevice dev(oneCamera(), path);
        // Without a settings file no camera is chosen and the size and rate fall back to 160x120
        // at 5 fps.
        EXPECT_EQ(dev.camIndex(), -1);  // no file: defaults
        EXPECT_EQ(dev.camWidth(), 160);
        EXPECT_EQ(dev.camHeight(), 120);
        EXPECT_EQ(dev.camFPS(), 5);
        dev.setInfo(0, 160, 120, 5);
        // The stored form is index, width, height and rate, each followed by a bar.
        EXPECT_EQ(slurp(path), "0|160|120|5|");
    }
    struct Case {
        std::string content;
        int64_t index, width, height, fps;
    } cases[] = {
        {"1|640|480|15|", 1, 640, 480, 15},
        {"0|320|240|", 0, 320, 240, 5},  // three pieces leave the rate alone
        {" 2| 800x|abc|7|9|", 2, 800, 0, 7},
        {"", -1, 160, 120, 5},
    };
    // Each case writes the file and builds a fresh device, so parsing happens only in the
    // constructor. Per the cases, leading blanks are skipped, digits are read up to the first
    // non-digit ("800x" gives 800), a piece with no digits gives 0, pieces past the fourth are
    // ignored, and an empty file keeps the defaults.
    for (const auto& c : cases) {
        spit(path, c.content);
        KVRCameraDevice dev(oneCamera(), path);
        EXPECT_EQ(dev.camIndex(), c.index) << c.content;
        EXPECT_EQ(dev.camWidth(), c.width) << c.content;
        EXPECT_EQ(dev.camHeight(), c.height) << c.content;
        EXPECT_EQ(dev.camFPS(), c.fps) << c.content;
    }
    // Camera 1 does not exist: the first camera is used, at the stored size.
    spit(path, "1|640|480|15|");
    KVRCameraDevice dev(oneCamera(), path);
    // The stored index 1 points past the single listed camera, so the choice falls back to camera
    // 0.
    EXPECT_EQ(dev.chosenCamera(), 0);
    // Written atomically: no temporary file is left beside it.
    dev.setInfo(0, 320, 240, 10);
    int files = 0;
    // Counts only regular files, so a temporary left behind by the write would raise the count
    // above one.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(KVRCameraDevice, FormatsAndResolutionChoice) {
    KVRTempDir dir;
    KVRCameraDevice dev(oneCamera(), dir.str() + "/cfg");
    ASSERT_EQ(dev.count(), 1u);
    auto info = dev.getAt(0);
    ASSERT_TRUE(info);
    EXPECT_FALSE(dev.getAt(1));
    EXPECT_FALSE(dev.getAt(-1));
    // Three formats are listed even though two are both 640x480.
    EXPECT_EQ(info->formatCount(), 3u);  // duplicates stay
    EXPECT_EQ(*info->format(1), "640 x 480");
    // The packed form keeps the height in the high 16 bits and the width in the low ones: 480 *
    // 65536 + 640 = 31457920. A position past the list gives 0.
    EXPECT_EQ(info->formatWORD(1), (480u << 16) | 640u);
    EXPECT_EQ(info->formatWORD(9), 0u);
    dev.setInfoRes(0, 1, 15);
    EXPECT_EQ(dev.camWidth(), 640);
    EXPECT_EQ(dev.camHeight(), 480);
    // Position 7 is out of range, so the 640x480 set by the previous call stays while the rate 10
    // is still stored.
    dev.setInfoRes(0, 7, 10);  // no such format: size unchanged, rate stored
    EXPECT_EQ(dev.camWidth(), 640);
    EXPECT_EQ(dev.camFPS(), 10);
    EXPECT_FALSE(dev.isPauseVideo());
    dev.tooglePauseVideo();
    EXPECT_TRUE(dev.isPauseVideo());
}

TEST(KVRCameraInterface, PipelineSendsPreviewsAndPauses) {
    KVRTempDir dir;
    // A rate of 0 is used here for a camera that produces frames only through deliverFrame.
    auto cam = std::make_shared<KVRTestPatternCamera>(0);  // driven by hand
    auto dev = std::make_shared<KVRCameraDevice>(cam->devices(), dir.str() + "/cfg");
    dev->setInfo(0, 160, 120, 15);
    KVRCameraInterface iface(cam, dev);
    auto sink = std::make_shared<CountingSink>();
    int64_t now = 1'000'000;
    iface.videoDataSender().setSink(sink);
    // The sender reads time only from `now`, so its rate limit depends on how the test moves `now`
    // forward.
    iface.videoDataSender().setClock([&] { return now; });
    iface.videoDataSender().setSegmentPause(std::chrono::microseconds(0));
    CountingView view;
    iface.setDelegateLocalView(&view);
    // A one-hour pass interval keeps the interface's own timer from running a pass during the
    // test.
    iface.setPassInterval(std::chrono::hours(1));  // passes are run by hand below
    ASSERT_TRUE(iface.start());

    // With no frame captured yet, a pass shows nothing.
    iface.precessVideoPacket();  // no frame yet
    EXPECT_EQ(view.frames, 0);
    for (int i = 0; i < 4; ++i) {
        cam->deliverFrame();
        iface.precessVideoPacket();
        now += 100;
    }
    EXPECT_GE(view.frames, 4);
    EXPECT_GT(sink->payloads.load(), 0);

    // While paused, a delivered frame is neither sent nor shown.
    dev->pauseVideo(true);
    const int sent = sink->payloads.load(), shown = view.frames;
    cam->deliverFrame();
    iface.precessVideoPacket();
    now += 100;
    EXPECT_EQ(sink->payloads.load(), sent);
    EXPECT_EQ(view.frames, shown);
    dev->pauseVideo(false);
    // No new frame is delivered, yet the frame captured while paused is shown after resuming, so
    // one more frame reaches the view.
    iface.precessVideoPacket();
    EXPECT_EQ(view.frames, shown + 1);

    // A slow camera: the same frame handed on again, yet the sender still keeps to the rate.
    const uint64_t idx = iface.videoDataSender().frameIndex();
    // The clock stays still across the five passes, so the 15 fps limit allows at most one more
    // frame index.
    for (int i = 0; i < 5; ++i) iface.precessVideoPacket();  // same instant
    EXPECT_LE(iface.videoDataSender().frameIndex(), idx + 1);
    iface.stop();
    // The test expects the frame index to read 1 after stop.
    EXPECT_EQ(iface.videoDataSender().frameIndex(), 1u);
}

TEST(KVRCameraInterface, NoCameraMeansNoStart) {
    struct NoCameras : KVRTestPatternCamera {
        // An empty device list makes start fail and leaves the interface not running.
        std::vector<KVRCameraDescription> devices() override { return {}; }
    };
    KVRTempDir dir;
    auto cam = std::make_shared<NoCameras>();
    auto dev = std::make_shared<KVRCameraDevice>(cam->devices(), dir.str() + "/cfg");
    KVRCameraInterface iface(cam, dev);
    EXPECT_FALSE(iface.start());
    EXPECT_FALSE(iface.isRunning());
}

TEST(KVRCameraInterface, ThreadedCaptureDelivers) {
    KVRTempDir dir;
    // A rate of 30 lets the camera produce frames on its own, so delivery here depends on the
    // capture thread and the timed passes.
    auto cam = std::make_shared<KVRTestPatternCamera>(30);
    auto dev = std::make_shared<KVRCameraDevice>(cam->devices(), dir.str() + "/cfg");
    KVRCameraInterface iface(cam, dev);
    iface.setPassInterval(std::chrono::milliseconds(5));
    struct Waiter : KVRLocalVideoViewDelegate {
        std::mutex m;
        std::condition_variable cv;
        int frames = 0;
        // Counts under the mutex and wakes the waiter, because frames arrive on the capture
        // thread.
        void onVideoFrame(const KVRCameraFrame&) override {
            std::lock_guard l(m);
            ++frames;
            cv.notify_all();
        }
    } view;
    iface.setDelegateLocalView(&view);
    ASSERT_TRUE(iface.start());
    {
        std::unique_lock l(view.m);
        EXPECT_TRUE(view.cv.wait_for(l, std::chrono::seconds(10), [&] { return view.frames >= 3; }));
    }
    iface.stop();
    // `view` is destroyed before `iface` at the end of the scope, so the delegate pointer is
    // cleared first.
    iface.setDelegateLocalView(nullptr);
}

TEST(KVRCameraInterface, PassOnCaptureHandsEachFrameOnOnce) {
    KVRTempDir dir;
    auto cam = std::make_shared<KVRTestPatternCamera>(0);  // frames delivered by hand
    auto dev = std::make_shared<KVRCameraDevice>(cam->devices(), dir.str() + "/cfg");
    dev->setInfo(0, 160, 120, 15);
    KVRCameraInterface iface(cam, dev);
    // With the gate off, the sender does not drop frames by rate, so every captured frame goes
    // through.
    iface.videoDataSender().setGateEnabled(false);  // the camera's rate is the pace
    iface.videoDataSender().setSegmentPause(std::chrono::microseconds(0));
    struct View : KVRLocalVideoViewDelegate {
        std::atomic<int> frames{0};
        std::atomic<uint32_t> last{0};
        std::atomic<bool> repeated{false};
        void onVideoFrame(const KVRCameraFrame& f) override {
            // The pattern carries its frame number; an unreadable code becomes 0. Two equal
            // numbers in a row mark a frame that was handed on twice.
            const auto n = kvr::pattern::readCode(f).value_or(0);
            if (n == last.load()) repeated = true;
            last = n;
            ++frames;
        }
    } view;
    iface.setDelegateLocalView(&view);
    // A pass interval shorter than the frames' spacing would repeat frames on the timed grid.
    iface.setPassInterval(std::chrono::milliseconds(1));
    // With pass-on-capture, each delivered frame triggers one pass instead of waiting for the 1 ms
    // timer, which would repeat the same frame.
    iface.setPassOnCapture(true);
    ASSERT_TRUE(iface.start());
    for (int i = 1; i <= 5; ++i) {
        cam->deliverFrame();
        // Waits for each frame in turn, so frame i must arrive before frame i+1 is delivered.
        EXPECT_TRUE(kvrtest::eventually([&] { return view.frames.load() == i; }, std::chrono::seconds(20))) << i;
    }
    // The pause gives any stray repeat time to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(view.frames.load(), 5);
    EXPECT_FALSE(view.repeated.load());
    // Pattern numbers start at 1, so the fifth delivered frame reads 5.
    EXPECT_EQ(view.last.load(), 5u);
    iface.stop();
    iface.setDelegateLocalView(nullptr);
}
