/*
 * Checks KVRLog's file output against a fake documents folder and clock: one file per course key
 * per day, named from the key with '/' replaced, each line stamped with the clock's local time,
 * and whole lines kept intact when threads log at once.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "support/KVRLocalTime.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"

namespace {

using Clock = std::chrono::system_clock;
using kvrtest::localTime;

using kvrtest::readFile;

class LogTest : public ::testing::Test {
protected:
    // The settings are process-wide, so each test points the folder and the clock at its own
    // temporary folder and `now`.
    void SetUp() override {
        KVRLogSettings::setDocumentsFolder(docs.str());
        // The lambda reads `now` at every call, so a test moves time just by assigning it.
        KVRLogSettings::setClock([this] { return now; });
    }
    void setCourse(const std::string& cik) {
        auto config = std::make_shared<KVRConfig>();
        config->setData(" /CIK:" + cik);
        KVRLogSettings::setLaunchParameters(config);
    }
    std::filesystem::path logDir() const { return docs.path() / "kelvara_log"; }
    KVRTempDir docs;
    Clock::time_point now = localTime(2026, 12, 11, 23, 59, 59);
};

TEST_F(LogTest, BeforeAnyLaunchGoesToWebpAndLinesKeepOrder) {
    KVRLog("p => %s", "kelvara://x");
    KVRLog("second %d", 2);
    // Before any course key is known the file prefix is WEBP; lines are appended in call order.
    EXPECT_EQ(readFile(logDir() / "WEBP_2026-12-11.txt"),
              "[2026-12-11 23:59:59] p => kelvara://x\n[2026-12-11 23:59:59] second 2\n");
}

TEST_F(LogTest, MidnightStartsANewFilePerCourse) {
    setCourse("MATH101");
    KVRLog("before");
    // Crossing midnight switches to a new dated file for the same course.
    now = localTime(2026, 12, 12, 0, 0, 0);
    KVRLog("after");
    EXPECT_EQ(readFile(logDir() / "MATH101_2026-12-11.txt"), "[2026-12-11 23:59:59] before\n");
    EXPECT_EQ(readFile(logDir() / "MATH101_2026-12-12.txt"), "[2026-12-12 00:00:00] after\n");
}

TEST_F(LogTest, CourseKeyCannotSteerTheFileOutOfTheFolder) {
    setCourse("../../etc/x");
    KVRLog("kept");
    // Each '/' becomes '_', so "../../etc/x" stays a single file name inside the log folder, and
    // it is the only file there.
    EXPECT_EQ(readFile(logDir() / ".._.._etc_x_2026-12-11.txt"), "[2026-12-11 23:59:59] kept\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logDir()), {}), 1);
}

TEST_F(LogTest, ConcurrentLinesNeverInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) KVRLog("thread %d line %d %s", t, i, std::string(100, 'a' + t).c_str());
        });
    }
    for (auto& th : threads) th.join();
    std::istringstream in(readFile(logDir() / "WEBP_2026-12-11.txt"));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        // Expected length: the fixed prefix with the thread digit, the line number's digits, a
        // space and 100 letters; lines from two threads mixed together would not match.
        ASSERT_EQ(line.size(), std::string("[2026-12-11 23:59:59] thread 0 line ").size() +
                                   std::to_string(std::stoi(line.substr(line.find("line ") + 5))).size() + 101)
            << line;
    }
    // 4 threads times 200 lines each.
    EXPECT_EQ(lines, 800);
}

}  // namespace
