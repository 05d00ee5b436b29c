// The controlling side of remote device control: the device information text read back into lists and
// values, hostile texts bounded, and the change records it sends.
#include <gtest/gtest.h>

#include "video/KVRRemoteDeviceInfo.h"

namespace {
// What a client with two cameras (the first chosen at 640 × 480, 15 fps, running) and two sound devices
// each way sends.
const char* kTwoCameras =
    "V:2,1,0,31457920,15,  /VN:Cam A /VN:Cam B /VK:0 /VR:15728960,31457920, "
    "/W:2,2,0,1,127,0,255,1,  /WI:Mic /WI:Line In  /WO:Speaker /WO:Headset /R:0,0,0,1920,1080,";
}  // namespace

TEST(KVRRemoteDeviceInfo, ReadsEveryRecordOfAPeersText) {
    // The V record's fields read in order as camera count, start, chosen index, resolution and
    // rate; in W the fourth field is the output index, the fifth the mic volume, the seventh the
    // speaker volume and the eighth the mute flag.
    const auto info = KVRRemoteDeviceInfo::parse(kTwoCameras);
    EXPECT_EQ(info.cameraCount, 2);
    EXPECT_EQ(info.cameraStart, 1);
    EXPECT_EQ(info.cameraIndex, 0);
    // 31457920 reads back as 640 x 480 through packedWidth and packedHeight, as the last test
    // shows.
    EXPECT_EQ(info.cameraRes, 31457920);
    EXPECT_EQ(info.videoFPS, 15);
    EXPECT_EQ(info.cameraList, (std::vector<std::string>{"Cam A", "Cam B"}));
    EXPECT_EQ(info.audioInputList, (std::vector<std::string>{"Mic", "Line In"}));
    EXPECT_EQ(info.audioOutputList, (std::vector<std::string>{"Speaker", "Headset"}));
    EXPECT_EQ(info.outputIndex, 1);
    EXPECT_EQ(info.micVolume, 127);
    EXPECT_EQ(info.spkVolume, 255);
    EXPECT_EQ(info.spkMute, 1);
    // The single list is the chosen camera's, whichever position that is.
    EXPECT_EQ(info.resolutionsFor(0), (std::vector<int64_t>{15728960, 31457920}));
    // A single VR list belongs to the chosen camera only, so every other position gives none.
    EXPECT_TRUE(info.resolutionsFor(1).empty());
    auto second = KVRRemoteDeviceInfo::parse("V:2,1,1,7864480,5, /VN:A /VN:B /VK:1 /VR:7864480,");
    EXPECT_EQ(second.resolutionsFor(1), (std::vector<int64_t>{7864480}));
    EXPECT_TRUE(second.resolutionsFor(0).empty());
    // One list per camera: looked up by position.
    auto perCamera = KVRRemoteDeviceInfo::parse("V:2,1,0,0,5, /VR:7864480, /VR:15728960,");
    EXPECT_EQ(perCamera.resolutionsFor(1), (std::vector<int64_t>{15728960}));
}

TEST(KVRRemoteDeviceInfo, OddAndHostileTextsStayBounded) {
    struct Case {
        const char* name;
        std::string text;
        int64_t cameraIndex, videoFPS;
        size_t cameras, sizesOfChosen;
    };
    // 500 names of 1000 bytes each, to check both the cap on the count of names and the cap on
    // each name's bytes.
    const std::string manyNames = [] {
        std::string s = "V:1,1,0,0,5,";
        for (int i = 0; i < 500; ++i) s += " /VN:" + std::string(1000, 'x');
        return s;
    }();
    // Each case gives the expected chosen index, rate, count of names and count of sizes for the
    // chosen camera; an unreadable or overflowing number reads as 0, while later fields such as
    // the rate 15 are still read.
    const std::vector<Case> cases = {
        {"no chosen camera", "V:0,0,-1,0,0,  /VK:-1 /VR: /W:0,0,0,0,0,0,0,0,   /R:0,0,0,0,0,", -1, 0, 0, 0},
        {"missing values read 0", "V:2,1", 0, 0, 0, 0},
        {"zero-size entries dropped", "V:1,1,0,0,5, /VN:A /VR:640,31457920,0,-5,", 0, 5, 1, 1},
        {"garbage numbers", "V:abc,1,99999999999999999999999,x,15", 0, 15, 0, 0},
        {"name with a colon is cut", "V:1,1,0,0,5, /VN:Cam:Pro", 0, 5, 1, 0},
        {"names capped", manyNames, 0, 5, KVRRemoteDeviceInfo::kMaxNames, 0},
        {"empty and separators only", "////:::,,,", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = KVRRemoteDeviceInfo::parse(c.text);
        EXPECT_EQ(info.cameraIndex, c.cameraIndex);
        EXPECT_EQ(info.videoFPS, c.videoFPS);
        EXPECT_EQ(info.cameraList.size(), c.cameras);
        // resolutionsFor is also called here with -1 and with positions that have no list, and
        // these must give an empty list.
        EXPECT_EQ(info.resolutionsFor(info.cameraIndex).size(), c.sizesOfChosen);
        for (const auto& n : info.cameraList) EXPECT_LE(n.size(), KVRRemoteDeviceInfo::kMaxNameBytes);
    }
    // A name stops at its first colon.
    EXPECT_EQ(KVRRemoteDeviceInfo::parse("V:1,1,0,0,5, /VN:Cam:Pro").cameraList[0], "Cam");
}

TEST(KVRRemoteDeviceInfo, ChangeRecords) {
    EXPECT_EQ(KVRRemoteDeviceInfo::soundRecord(127, false, 255, true), "/WC:127,0,255,1,");
    // Volumes are clamped to 0..255 and flags written as 0 or 1, so -3 becomes 0 and 999 becomes
    // 255.
    EXPECT_EQ(KVRRemoteDeviceInfo::soundRecord(-3, true, 999, false), "/WC:0,1,255,0,");
    EXPECT_EQ(KVRRemoteDeviceInfo::videoRecord(0, 15728960, 15), "/VC:0,15728960,15,");
    EXPECT_EQ(KVRRemoteDeviceInfo::videoRecord(1, 7864480, 0), "/VC:1,7864480,1,") << "rate clamped to 1..30";
    EXPECT_EQ(KVRRemoteDeviceInfo::cameraOnOffRecord(false), "/VS:0,");
    EXPECT_EQ(KVRRemoteDeviceInfo::packedWidth(31457920), 640);
    EXPECT_EQ(KVRRemoteDeviceInfo::packedHeight(31457920), 480);
}
