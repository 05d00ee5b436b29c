// The wall probe's file: one line per refresh and per painted tile, a hostile user id kept to one field.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "video/KVRWallProbe.h"

namespace {
// The probe's file is shared static state: only calls between open and close write a line, so the
// painted call before open and the refresh after close must leave nothing.
TEST(KVRWallProbe, WritesOneLinePerEventWithTheUserAsOneField) {
    KVRTempDir dir;
    const auto path = dir.path() / "wall.probe";
    KVRWallProbe::painted("before", 1, std::chrono::microseconds(5));  // closed: nothing, nowhere
    ASSERT_TRUE(KVRWallProbe::open(path.string()));
    EXPECT_TRUE(KVRWallProbe::active());
    KVRWallProbe::refreshPass();
    KVRWallProbe::painted("stud01", 42, std::chrono::microseconds(1500));
    // The id's space and newline would split it into a forged sixth field or a fourth line, so the
    // size checks below prove it stays one field.
    KVRWallProbe::painted("a b\nP 1 x 2 3", std::nullopt, std::chrono::microseconds(7));
    KVRWallProbe::close();
    EXPECT_FALSE(KVRWallProbe::active());
    KVRWallProbe::refreshPass();  // closed again: nothing

    std::istringstream in(kvrtest::readFile(path));
    std::vector<std::vector<std::string>> lines;
    // Splitting each line on whitespace is what exposes any space that leaks out of an id.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string x; fields >> x;) f.push_back(x);
        lines.push_back(f);
    }
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][0], "R");
    ASSERT_EQ(lines[1].size(), 5u);
    EXPECT_EQ(lines[1][0], "P");
    EXPECT_EQ(lines[1][2], "stud01");
    EXPECT_EQ(lines[1][3], "42");
    EXPECT_EQ(lines[1][4], "1500");
    ASSERT_EQ(lines[2].size(), 5u);
    EXPECT_EQ(lines[2][2].find_first_of(" \n"), std::string::npos);
    // An absent tile number is written as -1.
    EXPECT_EQ(lines[2][3], "-1");
    // The refresh's second field must not exceed the later paint's.
    EXPECT_LE(std::stoll(lines[0][1]), std::stoll(lines[1][1]));
}
}  // namespace
