/*
 * Pins the exact text produced from fixed inputs by KVRRecordFileNames, KVRRecordQuality and
 * KVRODRecordInfoMaker: date stamps, the file names of on-demand and manual recordings, the
 * quality row for an RQT value, and the information file's text. It also checks that course and
 * user values cannot move any name out of its folder. The last test writes an information file for
 * a real capture and checks that nothing is written when the movie cannot be read.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "record/KVRMediaFixture.h"
#include "record/KVRODRecordInfoMaker.h"
#include "record/KVRRecordFileNames.h"
#include "record/KVRRecordQuality.h"
#include "support/KVRLocalTime.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"

using kvrtest::localTime;

TEST(KVRRecordFileNamesTest, DateTextIsWeekYearMonthDayOfYearAndTime) {
    struct Case {
        std::chrono::system_clock::time_point when;
        const char* text;
    };
    // Read as week-based year, month, day of the year, then hour, minute and second: 29 December
    // 2025 at 10:05:07 gives 2026, 12, 363 and 100507.
    const std::vector<Case> cases = {
        {localTime(2025, 12, 29, 10, 5, 7), "202612363100507"},  // the week of 29 December is 2026's first
        {localTime(2021, 1, 1, 0, 0, 9), "20200101000009"},      // and 1 January 2021 lies in 2020's last
        {localTime(2024, 2, 5, 23, 59, 0), "20240236235900"},    // the day of the year, not of the month
    };
    for (const auto& c : cases) EXPECT_EQ(KVRRecordFileNames::dateText(c.when), c.text);
    // The save name splits the same stamp into date and time with an underscore.
    EXPECT_EQ(KVRRecordFileNames::defaultSaveName(localTime(2025, 12, 29, 10, 5, 7)), "record_202612363_100507.mov");
}

TEST(KVRRecordFileNamesTest, OnDemandAndManualNames) {
    const auto when = localTime(2025, 12, 29, 10, 5, 7);
    // On-demand names join folder, course, user and stamp; the capture and voice track carry
    // _temp, and the mp4 goes into the mp4reocrd subfolder.
    const auto od = KVRRecordFileNames::onDemand("/t/", "C1", "U2", when);
    EXPECT_EQ(od.captured, "/t/C1U2202612363100507_temp.mov");
    EXPECT_EQ(od.audio, "/t/C1U2202612363100507_temp.wav");
    EXPECT_EQ(od.info, "/t/C1U2202612363100507.ini");
    EXPECT_EQ(od.final, "/t/C1U2202612363100507.mov");
    EXPECT_EQ(od.mp4, "/t/mp4reocrd/C1U2202612363100507.mp4");
    // A manual recording captures to a name without _temp, ends at the path the user gave, and has
    // no mp4.
    const auto manual = KVRRecordFileNames::manual("/t/", "C1", "U2", when, "/home/me/talk.mov");
    EXPECT_EQ(manual.captured, "/t/C1U2202612363100507.mov");
    EXPECT_EQ(manual.audio, "/t/C1U2202612363100507_temp.wav");
    EXPECT_EQ(manual.final, "/home/me/talk.mov");
    EXPECT_EQ(manual.mp4, "");
    EXPECT_EQ(KVRRecordFileNames::trackPath("/t/", "UUID", when), "/t/UUID202612363100507_temp.wav");
}

// The course key and the user id come from the launch URL: whatever they hold, every file of the
// recording lands in the temporary folder itself.
TEST(KVRRecordFileNamesTest, LaunchValuesCannotLeaveTheFolder) {
    const auto when = localTime(2025, 12, 29, 10, 5, 7);
    const std::filesystem::path folder = "/t/rec/";
    struct Case {
        const char* course;
        const char* user;
    };
    // The pairs mix parent steps with both separator kinds; lexically_normal resolves any .. left
    // in a joined path, so a name that escaped would show a different parent.
    for (const auto& c :
         std::vector<Case>{{"../../x", "u1"}, {"C1", "../../../etc/cron.d/u"}, {"..", ".."}, {"a\\..\\b", "u/x"}}) {
        const auto od = KVRRecordFileNames::onDemand(folder.string(), c.course, c.user, when);
        const auto manual = KVRRecordFileNames::manual(folder.string(), c.course, c.user, when, "/home/me/t.mov");
        for (const std::string& p : {od.captured, od.audio, od.info, od.final, manual.captured, manual.audio}) {
            const auto normal = std::filesystem::path(p).lexically_normal();
            EXPECT_EQ(normal.parent_path(), folder.parent_path()) << c.course << " / " << c.user << " -> " << p;
        }
        EXPECT_EQ(std::filesystem::path(od.mp4).lexically_normal().parent_path(),
                  std::filesystem::path(KVRRecordFileNames::mp4Folder(folder.string())).parent_path());
    }
    // Slashes become underscores, so the dots remain plain characters inside a single file name.
    EXPECT_EQ(KVRRecordFileNames::onDemand("/t/", "../../x", "u1", when).captured,
              "/t/.._.._xu1202612363100507_temp.mov");
}

TEST(KVRRecordQualityTest, RqtPicksARowAndAnyOtherValueTheLast) {
    // The fallback row, which zero, a missing value, 4 and -1 all map to.
    const KVRRecordQuality last{1708032, 44100, 155648};
    EXPECT_EQ(KVRRecordQuality::forRQT(1), (KVRRecordQuality{192000, 32000, 46000}));
    EXPECT_EQ(KVRRecordQuality::forRQT(2), (KVRRecordQuality{600000, 48000, 61000}));
    EXPECT_EQ(KVRRecordQuality::forRQT(3), (KVRRecordQuality{1668000, 44100, 151000}));
    for (auto rqt :
         {std::optional<int64_t>(0), std::optional<int64_t>(), std::optional<int64_t>(4), std::optional<int64_t>(-1)})
        EXPECT_EQ(KVRRecordQuality::forRQT(rqt), last);
}

TEST(KVRODRecordInfoMakerTest, InfoTextCountsWholeSeconds) {
    struct Case {
        double seconds;
        const char* playTime;
    };
    // 3725.9 seconds truncates to 3725, which is 1 h 2 min 5 s; lines end in CRLF, and the frame
    // rate reads 30 in each case.
    for (const auto& c : std::vector<Case>{{3725.9, "01:02:05"}, {600, "00:10:00"}, {0, "00:00:00"}})
        EXPECT_EQ(KVRODRecordInfoMaker::infoText(1280, 720, c.seconds),
                  std::string("[VOD_INFO]\r\nWidth=1280\r\nHeight=720\r\nVideoFPS=30\r\nPlayTime=") + c.playTime);
}

TEST(KVRODRecordInfoMakerTest, DescribesTheMovieOrWritesNothing) {
    KVRTempDir dir;
    const auto movie = (dir.path() / "m.mp4").string();
    const auto info = (dir.path() / "m.ini").string();
    if (!kvrtest::writeCapture(movie, 2, false)) GTEST_SKIP() << "no H.264 encoder";
    KVRODRecordInfoMaker maker;
    ASSERT_TRUE(maker.make(movie, info));
    // The 2-second 64x48 fixture capture must yield exactly the text that infoText builds for it.
    EXPECT_EQ(kvrtest::readFile(info), KVRODRecordInfoMaker::infoText(64, 48, 2));

    // A movie that does not exist gives false and leaves no ini behind; a target in a missing
    // folder also gives false.
    EXPECT_FALSE(maker.make((dir.path() / "missing.mp4").string(), (dir.path() / "x.ini").string()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.ini"));
    EXPECT_FALSE(maker.make(movie, (dir.path() / "no" / "such" / "folder.ini").string()));
}
