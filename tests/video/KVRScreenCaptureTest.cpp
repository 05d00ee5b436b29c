// The capture's selection rectangle, its file naming and the synthetic display.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "platform/synthetic/KVRSyntheticScreenBackend.h"
#include "support/KVRTempDir.h"
#include "video/KVRCaptureRect.h"
#include "video/KVRScreenCaptureFile.h"

namespace {
using Rect = std::optional<KVRCaptureRect>;
}

// normalised orders the two corners, cuts fractions off, clips to the picture and gives nothing
// for a side under 4 px or a coordinate that is not finite; e.g. 300..900 x 200..700 on 320 x 240
// clips to 20 x 40, and 50..53.9 cuts to 50..53, 3 px, and is dropped.
TEST(KVRCaptureRect, NormalisesClipsAndIgnoresSlivers) {
    struct Case {
        const char* what;
        KVRCapturePoint start, end;
        Rect expected;
    } cases[] = {
        {"down and right", {10, 20}, {110, 70}, KVRCaptureRect{10, 20, 100, 50}},
        {"up and left gives the same", {110, 70}, {10, 20}, KVRCaptureRect{10, 20, 100, 50}},
        {"up and right", {10, 70}, {110, 20}, KVRCaptureRect{10, 20, 100, 50}},
        {"fractions are cut to whole numbers first", {10.9, 20.5}, {110.99, 70.2}, KVRCaptureRect{10, 20, 100, 50}},
        {"a click", {50, 50}, {50, 50}, std::nullopt},
        {"3 px wide", {50, 50}, {53, 150}, std::nullopt},
        {"3 px high", {50, 50}, {150, 53}, std::nullopt},
        {"4 px either way is kept", {50, 50}, {54, 54}, KVRCaptureRect{50, 50, 4, 4}},
        {"3.9 px after cutting", {50.0, 50.0}, {53.9, 80}, std::nullopt},
        {"beyond the bottom right", {300, 200}, {900, 700}, KVRCaptureRect{300, 200, 20, 40}},
        {"beyond the top left", {-50, -10}, {30, 40}, KVRCaptureRect{0, 0, 30, 40}},
        {"across the whole picture", {-1e12, -1e12}, {1e12, 1e12}, KVRCaptureRect{0, 0, 320, 240}},
        {"wholly outside", {400, 10}, {500, 100}, std::nullopt},
        {"not a number", {std::nan(""), 10}, {100, 100}, std::nullopt},
        {"infinite", {0, 0}, {HUGE_VAL, 100}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KVRCaptureRectSelection::normalised(c.start, c.end, 320, 240), c.expected);
    }
    // A picture with no width yields nothing.
    EXPECT_EQ(KVRCaptureRectSelection::normalised({0, 0}, {10, 10}, 0, 240), std::nullopt);
}

// Each write takes the smallest number that has no file, a link included, under that name.
TEST(KVRScreenCaptureFile, TakesTheSmallestFreeNumberWithoutOverwriting) {
    KVRTempDir dir;
    const std::string folder = dir.str() + "/";
    const std::vector<uint8_t> png{0x89, 'P', 'N', 'G'};
    EXPECT_EQ(KVRScreenCaptureFile::write(folder, png), folder + "ScreenCapture1.png");
    EXPECT_EQ(KVRScreenCaptureFile::write(folder, png), folder + "ScreenCapture2.png");

    // Only 2 present: 1 is free again; then 3, and 2 is left as it was.
    std::filesystem::remove(folder + "ScreenCapture1.png");
    // Replaced with known text so that its not being overwritten can be read back.
    std::ofstream(folder + "ScreenCapture2.png") << "kept";
    EXPECT_EQ(KVRScreenCaptureFile::write(folder, png), folder + "ScreenCapture1.png");
    EXPECT_EQ(KVRScreenCaptureFile::write(folder, png), folder + "ScreenCapture3.png");
    std::ifstream kept(folder + "ScreenCapture2.png");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");

    // A link planted under a free name is not followed: that number counts as taken.
    std::filesystem::create_symlink(dir.path() / "elsewhere.png", dir.path() / "ScreenCapture4.png");
    EXPECT_EQ(KVRScreenCaptureFile::write(folder, png), folder + "ScreenCapture5.png");
    // The link's target is never created, so the write did not go through the link.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere.png"));

    struct stat st {};
    ASSERT_EQ(::stat((folder + "ScreenCapture1.png").c_str(), &st), 0);
    // Written readable and writable by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::filesystem::file_size(folder + "ScreenCapture1.png"), png.size());
}

TEST(KVRScreenCaptureFile, FailsCleanlyWithoutAFolderOrPicture) {
    KVRTempDir dir;
    const std::vector<uint8_t> png{1, 2, 3};
    EXPECT_EQ(KVRScreenCaptureFile::write(dir.str() + "/missing/", png), std::nullopt);
    EXPECT_EQ(KVRScreenCaptureFile::write("", png), std::nullopt);
    EXPECT_EQ(KVRScreenCaptureFile::write(dir.str() + "/", {}), std::nullopt);
    // None of the three failures leaves any file in the folder, the missing subfolder included.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(KVRSyntheticScreenBackend, GivesItsPictureForTheFirstDisplayOnly) {
    KVRSyntheticScreenBackend screen(8, 6);
    std::vector<std::optional<KVRScreenImage>> got;
    for (int index : {0, 1})
        screen.grabDisplay(index, [&](std::optional<KVRScreenImage> image) { got.push_back(std::move(image)); });
    screen.setAvailable(false);
    screen.grabDisplay(0, [&](std::optional<KVRScreenImage> image) { got.push_back(std::move(image)); });
    ASSERT_EQ(got.size(), 3u);
    ASSERT_TRUE(got[0] && got[0]->isUsable());
    // The first and last pixels of the 8 x 6 picture, indices 0 and 8 x 6 - 1 = 47, carry the
    // corner colours.
    EXPECT_EQ(got[0]->pixels[0], KVRSyntheticScreenBackend::kTopLeft);
    EXPECT_EQ(got[0]->pixels[8 * 6 - 1], KVRSyntheticScreenBackend::kBottomRight);
    // Display 1 and an unavailable screen both give nothing.
    EXPECT_FALSE(got[1]);
    EXPECT_FALSE(got[2]);
}
