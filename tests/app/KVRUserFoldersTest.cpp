/*
 * Checks that the per-user config and data folders are created with their parents under the XDG
 * roots and kept owner-only. It also checks that they are refused when opened up, linked elsewhere
 * or named with a parent step, and that device settings files found in the temporary folder move
 * once into the config folder. Each test first builds a Home, which points both XDG variables and
 * the global temporary base at a scratch folder and puts them back on destruction, so folders and
 * settings files stay out of the real home.
 */
#include "app/KVRUserFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/KVRGlobalData.h"
#include "audio/KVRSoundCardDevice.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "video/KVRCameraDevice.h"

namespace fs = std::filesystem;

namespace {
// Points the XDG folders and the temporary folder at a scratch folder for one test.
struct Home {
    KVRTempDir dir;
    // These are taken before the constructor body runs, so the destructor can put back what the
    // process had; an unset variable is kept as an empty string.
    std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    Home() {
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() / "share").c_str(), 1);
        fs::create_directories(dir.path() / "tmp");
        // getLocalDocumentTempFolder, read through temp(), then resolves inside the scratch
        // folder.
        KVRGlobalData::setTemporaryBase((dir.path() / "tmp").string());
    }
    ~Home() {
        ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
        KVRGlobalData::setTemporaryBase("");
    }
    fs::path temp() const { return *KVRGlobalData::getLocalDocumentTempFolder(); }
};

// Uses lstat, so a symbolic link reports its own mode rather than its target's; only the
// permission bits are kept, and a failed call leaves the zeroed struct and returns 0.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}
}  // namespace

TEST(KVRUserFolders, FoldersArePrivateAndMadeWithTheirParents) {
    Home home;
    const auto data = KVRUserFolders::dataFolder("recordings");
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, (home.dir.path() / "share" / "kelvara" / "recordings").string() + "/");
    EXPECT_EQ(modeOf(*data), 0700u);
    EXPECT_EQ(modeOf(home.dir.path() / "share" / "kelvara"), 0700u);
    // configFolder also creates the folder, which is why the chmod below finds it.
    EXPECT_EQ(*KVRUserFolders::configFolder(), (home.dir.path() / "config" / "kelvara").string() + "/");
    EXPECT_FALSE(KVRUserFolders::dataFolder("../x"));

    // A folder someone opened up, or a link to elsewhere, is refused.
    ::chmod((home.dir.path() / "config" / "kelvara").c_str(), 0755);
    EXPECT_FALSE(KVRUserFolders::configFolder());
    fs::create_directories(home.dir.path() / "elsewhere");
    fs::create_directory_symlink(home.dir.path() / "elsewhere", home.dir.path() / "share" / "kelvara" / "chat");
    EXPECT_FALSE(KVRUserFolders::dataFolder("chat"));

    // A relative XDG value does not count: the home's default applies.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.dir.str().c_str(), 1);
    // With HOME moved to the scratch folder, the fallback is $HOME/.config.
    EXPECT_EQ(*KVRUserFolders::configFolder(), (home.dir.path() / ".config" / "kelvara").string() + "/");
    ::setenv("HOME", oldHome.c_str(), 1);
}

TEST(KVRUserFolders, DeviceSettingsMoveOutOfTheTemporaryFolderOnce) {
    Home home;
    // Fields end with a pipe; the checks below tie the first sound field to inputIndex, the third
    // to the hide-device-setting flag, and the second camera field to camWidth.
    std::ofstream(home.temp() / KVRSoundCardDevice::kConfigFileName) << "2|1|1|";
    std::ofstream(home.temp() / KVRCameraDevice::kConfigFileName) << "0|640|480|15|";
    {
        KVRSoundCardDevice sound(nullptr);
        EXPECT_EQ(sound.inputIndex(), 2);
        EXPECT_TRUE(sound.isNotShowDeviceSetting());
        KVRCameraDevice camera({});
        EXPECT_EQ(camera.camWidth(), 640);
        sound.setNotShowDeviceSetting(false);
    }
    const fs::path config = home.dir.path() / "config" / "kelvara";
    // Only the third field changed, from the setNotShowDeviceSetting(false) call made before the
    // scope ended.
    EXPECT_EQ(kvrtest::readFile(config / KVRSoundCardDevice::kConfigFileName), "2|1|0|");
    EXPECT_EQ(kvrtest::readFile(config / KVRCameraDevice::kConfigFileName), "0|640|480|15|");
    EXPECT_FALSE(fs::exists(home.temp() / KVRSoundCardDevice::kConfigFileName));

    // A temporary folder's file left by an older client later does not override the kept settings.
    std::ofstream(home.temp() / KVRSoundCardDevice::kConfigFileName) << "5|5|1|";
    KVRSoundCardDevice again(nullptr);
    EXPECT_EQ(again.inputIndex(), 2);
    EXPECT_FALSE(again.isNotShowDeviceSetting());
}
