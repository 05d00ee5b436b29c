// Sound devices: the settings file round trip, mute switches, volumes of chosen devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/KVRSoundCardDevice.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"

using kvrtest::readFile;

// The round trip in both directions. setInfo writes the file as input, output and the not-show
// flag, each followed by a '|' separator. A second device on the same directory then reads back a
// file written by hand.
TEST(KVRSoundCardDevice, SettingsFileRoundTrip) {
    KVRTempDir dir;
    auto backend = std::make_shared<KVRSyntheticAudioBackend>();
    {
        // The first device is scoped so it is destroyed before the file is overwritten and read
        // again by a new device.
        KVRSoundCardDevice device(backend, dir.str());
        EXPECT_EQ(device.inputIndex(), 0);
        EXPECT_FALSE(device.isNotShowDeviceSetting());
        device.setInfo(1, 0);
        EXPECT_EQ(readFile(device.configPath()), "1|0|0|");
    }
    // The file name here has to match the name the device looks for in its directory. The text
    // "2|1|1|" should load as input 2, output 1 and the not-show flag set.
    std::ofstream(dir.path() / "kelvara_audio_config.txt", std::ios::trunc) << "2|1|1|";
    KVRSoundCardDevice device(backend, dir.str());
    EXPECT_EQ(device.inputIndex(), 2);
    EXPECT_EQ(device.outputIndex(), 1);
    EXPECT_TRUE(device.isNotShowDeviceSetting());
    // Clearing only the flag still rewrites all three fields, so the indexes read at start-up
    // survive as "2|1|".
    device.setNotShowDeviceSetting(false);
    EXPECT_EQ(readFile(device.configPath()), "2|1|0|");
    // No temporary file is left beside it.
    size_t files = 0;
    // Only regular files are counted, so a count of one means the config file is the only file
    // left in the directory.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// Each field that reads cleanly is kept on its own, and the rest fall back to 0, 0 and false. For
// example, "|5|" leaves input at 0 but reads output 5. "1|1|YES|" counts as the flag set.
// "-4|9|0|junk|" keeps the negative input and ignores the fourth field.
TEST(KVRSoundCardDevice, DamagedOrPartialFilesKeepDefaults) {
    struct Case {
        const char* text;
        int64_t in, out;
        bool notShow;
    } cases[] = {{"", 0, 0, false},
                 {"3", 3, 0, false},
                 {"|5|", 0, 5, false},
                 {"x|y|z|", 0, 0, false},
                 {"1|1|YES|", 1, 1, true},
                 {"\x01\x02\xff", 0, 0, false},
                 {"-4|9|0|junk|", -4, 9, false}};
    auto backend = std::make_shared<KVRSyntheticAudioBackend>();
    for (const auto& c : cases) {
        // A fresh directory for each case, so no file left by an earlier case is read.
        KVRTempDir dir;
        std::ofstream(dir.path() / "kelvara_audio_config.txt") << c.text;
        KVRSoundCardDevice device(backend, dir.str());
        EXPECT_EQ(device.inputIndex(), c.in) << c.text;
        EXPECT_EQ(device.outputIndex(), c.out) << c.text;
        EXPECT_EQ(device.isNotShowDeviceSetting(), c.notShow) << c.text;
    }
}

TEST(KVRSoundCardDevice, VolumesActOnTheChosenDeviceOnly) {
    KVRTempDir dir;
    auto backend = std::make_shared<KVRSyntheticAudioBackend>();
    KVRSoundCardDevice device(backend, dir.str());
    // ASSERT rather than EXPECT because the name lookups below depend on there being two inputs.
    ASSERT_EQ(device.inputDeviceCount(), 2);
    EXPECT_EQ(device.inputDeviceName(1), "Synthetic Line In");
    // Index 2 is one past the two outputs and -1 is before the first input; both give nullopt
    // rather than a name.
    EXPECT_EQ(device.outputDeviceName(2), std::nullopt);
    EXPECT_EQ(device.inputDeviceName(-1), std::nullopt);

    // Input 1 is "synthetic_in2", so the volume change reaches only that device and "synthetic_in"
    // keeps 1.0.
    device.setInfo(1, 0);
    device.setMicVolume(0.25);
    EXPECT_DOUBLE_EQ(device.getMicVolume(), 0.25);
    EXPECT_DOUBLE_EQ(*backend->volume(true, "synthetic_in2"), 0.25);
    EXPECT_DOUBLE_EQ(*backend->volume(true, "synthetic_in"), 1.0);
    // 7.0 is above the range and reads back as 1.0.
    device.setSpkVolume(7.0);  // clamped
    EXPECT_DOUBLE_EQ(device.getSpkVolume(), 1.0);

    // Output 5 matches no device, so the speaker volume set next reaches neither output, and
    // getSpkVolume still reads 1.0.
    device.setInfo(0, 5);  // a saved output that no longer exists
    device.setSpkVolume(0.1);
    EXPECT_DOUBLE_EQ(device.getSpkVolume(), 1.0);
    EXPECT_DOUBLE_EQ(*backend->volume(false, "synthetic_out"), 1.0);
    EXPECT_DOUBLE_EQ(*backend->volume(false, "synthetic_out2"), 1.0);

    EXPECT_FALSE(device.isMicMute());
    device.setMicMute(true);
    EXPECT_TRUE(device.isMicMute());
    // The file holds exactly what setInfo(0, 5) wrote, with the flag at 0.
    EXPECT_EQ(readFile(device.configPath()), "0|5|0|");  // mute switches are never saved
}
