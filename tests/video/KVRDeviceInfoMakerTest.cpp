// The device information text a controller reads, and the change records a controller sends, applied
// to the camera and sound registries (and refused whole when any value is out of place).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "audio/KVRSoundCardDevice.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "support/KVRTempDir.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRDeviceInfoMaker.h"

namespace {
std::vector<KVRCameraDescription> twoCameras(const std::string& firstName = "Cam A") {
    // Camera a lists 320x240 and 640x480; camera b lists only 160x120. The later tests rely on
    // these positions.
    return {{"a", firstName, {{320, 240}, {640, 480}}}, {"b", "Cam B", {{160, 120}}}};
}

struct MakerRig {
    // `dir` is declared first, so it exists before the sound registry's initializer and the
    // camera's constructor use its path.
    KVRTempDir dir;
    std::shared_ptr<KVRCameraDevice> camera;
    std::shared_ptr<KVRSyntheticAudioBackend> audio = std::make_shared<KVRSyntheticAudioBackend>();
    std::shared_ptr<KVRSoundCardDevice> sound = std::make_shared<KVRSoundCardDevice>(audio, dir.str());
    int restarts = 0;
    std::vector<std::tuple<std::string, KVRClientCommandCode, std::string>> replies;
    std::unique_ptr<KVRDeviceInfoMaker> maker;

    explicit MakerRig(std::vector<KVRCameraDescription> cameras = twoCameras())
        : camera(std::make_shared<KVRCameraDevice>(cameras, dir.str() + "/camera.txt")) {
        // The third callback counts accepted changes that need a camera restart. The fourth
        // records each reply, and returning true reports it as sent.
        maker = std::make_unique<KVRDeviceInfoMaker>(
            camera, sound, KVRSize{1920, 1080}, [this] { ++restarts; },
            [this](const std::string& user, KVRClientCommandCode cmd, const std::string& text) {
                replies.emplace_back(user, cmd, text);
                return true;
            });
    }
    std::string cameraFile() const {
        std::ifstream in(camera->configPath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
}  // namespace

TEST(KVRDeviceInfoMaker, TextDescribesCamerasSoundAndScreen) {
    MakerRig rig;
    rig.camera->setInfo(0, 640, 480, 15);
    rig.sound->setMicVolume(0.5);
    // In "V:", 2 is the camera count, 1 means not paused, 0 is the chosen camera, 31457920 is
    // 640x480 packed as 480 * 65536 + 640, and 15 is the rate. "/VR:" lists the chosen camera's
    // packed formats (320x240 gives 15728960). A mic volume of 0.5 appears as 127, the truncated
    // value of 127.5. "/R:" carries the screen size given to the maker.
    EXPECT_EQ(rig.maker->getDeviceInfo(),
              "V:2,1,0,31457920,15,  /VN:Cam A /VN:Cam B /VK:0 /VR:15728960,31457920, "
              "/W:2,2,0,0,127,0,255,0,  /WI:Synthetic Microphone /WI:Synthetic Line In "
              " /WO:Synthetic Speaker /WO:Synthetic Headset "
              "/R:0,0,0,1920,1080,");

    rig.camera->pauseVideo(true);
    rig.sound->setSpkMute(true);
    // Pausing turns the second field from 1 to 0.
    EXPECT_EQ(rig.maker->getVideoDeviceInfo().substr(0, 22), "V:2,0,0,31457920,15,  ");
    // Muting the speaker sets the last sound field to 1.
    EXPECT_EQ(rig.maker->getAudioDeviceInfo().substr(0, 24), "/W:2,2,0,0,127,0,255,1, ");
}

TEST(KVRDeviceInfoMaker, NoChosenCameraAndNoDevices) {
    MakerRig rig;  // nothing chosen yet: index -1, the default size
    // With no camera chosen, the default 160x120 packs to 7864480, and "/VR:" is left empty.
    EXPECT_EQ(rig.maker->getVideoDeviceInfo(), "V:2,1,-1,7864480,5,  /VN:Cam A /VN:Cam B /VK:-1 /VR:");
    // With null registries and a zero screen, every field is written as 0, with -1 for the camera
    // index.
    KVRDeviceInfoMaker bare(nullptr, nullptr, {0, 0});
    EXPECT_EQ(bare.getDeviceInfo(), "V:0,0,-1,0,0,  /VK:-1 /VR: /W:0,0,0,0,0,0,0,0,   /R:0,0,0,0,0,");
}

TEST(KVRDeviceInfoMaker, NamesLoseTheSeparatorsThatWouldSplitThem) {
    MakerRig rig(twoCameras("USB/Cam: left, \x01top"));
    // The slash, colon, comma and control character are dropped; the spaces remain.
    EXPECT_NE(rig.maker->getVideoDeviceInfo().find(" /VN:USBCam left top /VN:Cam B"), std::string::npos);
}

TEST(KVRDeviceInfoMaker, SoundChangesApplyOnlyWithFourValuesInRange) {
    MakerRig rig;
    // The four values are mic volume, mic mute, speaker volume and speaker mute. A volume of 127
    // becomes 127/255 and 255 becomes 1.0.
    rig.maker->setChangeDeviceInfo("lect", "/WC:127,0,255,1,");
    EXPECT_NEAR(rig.sound->getMicVolume(), 127.0 / 255.0, 1e-9);
    EXPECT_FALSE(rig.sound->isMicMute());
    EXPECT_DOUBLE_EQ(rig.sound->getSpkVolume(), 1.0);
    EXPECT_TRUE(rig.sound->isSpkMute());
    ASSERT_EQ(rig.replies.size(), 1u);
    EXPECT_EQ(std::get<0>(rig.replies[0]), "lect");
    EXPECT_EQ(std::get<1>(rig.replies[0]), KVRClientCommandCode::DeviceChangeReport);
    // The reply carries the full device text after the change.
    EXPECT_EQ(std::get<2>(rig.replies[0]), rig.maker->getDeviceInfo());
    EXPECT_NE(std::get<2>(rig.replies[0]).find("/W:2,2,0,0,127,0,255,1,"), std::string::npos);

    for (const char* bad :
         {"/WC:256,0,0,0,", "/WC:10,2,0,0,", "/WC:10,0,-1,0,", "/WC:10,0,20,", "/WC:abc,0,0,0,", "/WC:", "/WC"}) {
        SCOPED_TRACE(bad);
        rig.maker->setChangeDeviceInfo("lect", bad);
        EXPECT_NEAR(rig.sound->getMicVolume(), 127.0 / 255.0, 1e-9);
        EXPECT_TRUE(rig.sound->isSpkMute());
        EXPECT_FALSE(rig.maker->applied().back().ok);
    }
    EXPECT_EQ(rig.replies.size(), 1u) << "ignored records are not answered";
}

TEST(KVRDeviceInfoMaker, CameraChangesTakeAListedFormatByPackedSizeOrPosition) {
    MakerRig rig;
    rig.camera->setInfo(0, 640, 480, 15);
    // The format field matches a listed packed size: 15728960 is 320x240. The rate and size are
    // stored to the file, and a restart is requested.
    rig.maker->setChangeDeviceInfo("lect", "/VC:0,15728960,5,");
    EXPECT_EQ(rig.camera->camWidth(), 320);
    EXPECT_EQ(rig.camera->camHeight(), 240);
    EXPECT_EQ(rig.camera->camFPS(), 5);
    EXPECT_EQ(rig.cameraFile(), KVRCameraDevice::formatConfig(0, 320, 240, 5));
    EXPECT_EQ(rig.restarts, 1);

    rig.maker->setChangeDeviceInfo("lect", "/VC:0,1,10,");  // a position in the camera's formats
    EXPECT_EQ(rig.camera->camWidth(), 640);
    EXPECT_EQ(rig.camera->camFPS(), 10);
    // Blanks around values and a missing trailing comma are accepted. Camera 1 at position 0 gives
    // 160x120.
    rig.maker->setChangeDeviceInfo("lect", "/VC: 1 ,0,30");  // blanks, no trailing comma
    EXPECT_EQ(rig.camera->camIndex(), 1);
    EXPECT_EQ(rig.camera->camWidth(), 160);
    EXPECT_EQ(rig.restarts, 3);
    EXPECT_EQ(rig.replies.size(), 3u);

    // Every rejected record leaves camera 1 at 160x120 and 30 fps, and triggers no restart or
    // reply.
    for (const char* bad : {"/VC:1,15728960,5,",  // not a format of camera 1
                            "/VC:0,7,5,",         // no such position
                            "/VC:2,0,5,",         // no such camera
                            "/VC:-1,0,5,",        //
                            "/VC:0,0,0,",         // fps 1..30
                            "/VC:0,0,31,",        //
                            "/VC:0,15728960,",    // short
                            "/VC:0,x,5,"}) {
        SCOPED_TRACE(bad);
        rig.maker->setChangeDeviceInfo("lect", bad);
        EXPECT_EQ(rig.camera->camIndex(), 1);
        EXPECT_EQ(rig.camera->camWidth(), 160);
        EXPECT_EQ(rig.camera->camFPS(), 30);
    }
    EXPECT_EQ(rig.restarts, 3);
    EXPECT_EQ(rig.replies.size(), 3u);

    // A listed format larger than the frame buffer is not taken either.
    MakerRig huge({{"h", "Huge", {{4096, 2160}}}});
    // 4096x2160 is listed but refused, so no restart follows.
    huge.maker->setChangeDeviceInfo("lect", "/VC:0,0,5,");
    EXPECT_EQ(huge.restarts, 0);
}

TEST(KVRDeviceInfoMaker, OnOffRtcAndGarbage) {
    MakerRig rig;
    rig.maker->setChangeDeviceInfo("lect", "/VS:0,");
    EXPECT_TRUE(rig.camera->isPauseVideo());
    rig.maker->setChangeDeviceInfo("lect", "/VS:1,");
    EXPECT_FALSE(rig.camera->isPauseVideo());
    rig.maker->setChangeDeviceInfo("lect", "/VS:0");
    EXPECT_TRUE(rig.camera->isPauseVideo());
    // Only 0 and 1 are accepted; 2 leaves the pause state as it was and gets no reply.
    rig.maker->setChangeDeviceInfo("lect", "/VS:2,");
    EXPECT_TRUE(rig.camera->isPauseVideo());
    EXPECT_EQ(rig.replies.size(), 3u);

    rig.maker->setChangeDeviceInfo("lect", "/RC:1,2,3");
    // "/RC" is applied but not answered, so the reply count stays at 3.
    EXPECT_TRUE(rig.maker->applied().back().ok);
    const std::string junks[] = {"", "garbage", ":", "/XX:1,2,", "WC:1,0,1,0,", std::string(5000, '/')};
    for (const std::string& junk : junks) rig.maker->setChangeDeviceInfo("lect", junk);
    EXPECT_EQ(rig.replies.size(), 3u) << "nothing else answered";
    EXPECT_FALSE(rig.maker->applied().back().ok);
    // The applied log is capped at kAppliedHistory entries, and each stored record is cut to at
    // most 64 characters, as the 5000-slash input shows.
    EXPECT_LE(rig.maker->applied().size(), KVRDeviceInfoMaker::kAppliedHistory);
    EXPECT_LE(rig.maker->applied().back().record.size(), 64u);
}
