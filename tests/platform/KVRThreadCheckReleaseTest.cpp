// The release form of the main-thread check, as the package builds it: this file is compiled without
// the checks whatever the test build says, so its calls log instead of ending the program.
#undef KVR_THREAD_CHECKS
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/KVRLog.h"
#include "platform/KVRThreadCheck.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVRReadFile.h"

namespace {
struct View {
    std::shared_ptr<KVRRunLoop> runLoop_;
    int shown = 0;
    void show() {
        KVR_ASSERT_MAIN_THREAD(runLoop_);
        ++shown;
    }
    void hide() { KVR_ASSERT_MAIN_THREAD(runLoop_); }
};

int linesNaming(const std::string& log, const std::string& what) {
    std::istringstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
    return n;
}
}  // namespace

TEST(KVRThreadCheckRelease, AViolationGoesOnAndIsLoggedOncePerPlace) {
    View view{std::make_shared<KVRManualRunLoop>()};
    view.show();
    view.hide();
    EXPECT_EQ(kvrtest::readFile(KVRLogSettings::currentLogFile()), "") << "the main thread is no violation";

    std::thread other([&] {
        for (int i = 0; i < 3; ++i) view.show();
        view.hide();
        view.hide();
    });
    other.join();
    EXPECT_EQ(view.shown, 4) << "the release build carries on";
    const std::string log = kvrtest::readFile(KVRLogSettings::currentLogFile());
    EXPECT_EQ(linesNaming(log, "show called off the main thread"), 1) << log;
    EXPECT_EQ(linesNaming(log, "hide called off the main thread"), 1) << log;
    EXPECT_EQ(linesNaming(log, "KVRThreadCheckReleaseTest.cpp"), 2) << log;

    View unattached;  // no run loop: nothing to compare with
    std::thread([&] { unattached.show(); }).join();
    EXPECT_EQ(linesNaming(kvrtest::readFile(KVRLogSettings::currentLogFile()), "called off"), 2);
}
