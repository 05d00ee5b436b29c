/*
 * Builds the main view and window on a manual run loop and checks the start-up watch for a launch
 * request. Without one, the watch alerts and sets an exit code on its seventh tick; with one, it
 * stops watching, titles the window from "roomname" and logs the request. SetUp resets the tick
 * counter and the log folder so each test starts from zero.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/KVRAppDelegate.h"
#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "conference/KVRClientComposition.h"
#include "conference/KVRMainView.h"
#include "conference/ui/KVRMainWindow.h"
#include "platform/qt/KVRQtAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVRTempDir.h"

namespace {

using namespace std::chrono_literals;

class ParameterWatch : public ::testing::Test {
protected:
    void SetUp() override {
        KVRLogSettings::setDocumentsFolder(docs.str());
        KVRMainView::resetParameterCheckCounter();
        // Real Qt alerts are used; offscreen they must return without waiting for an answer.
        KVRGlobalData::sharedGlobalData()->setAlerts(std::make_shared<KVRQtAlerts>());
        view.setDelegate(&window);
        window.show();
        view.viewDidLoad();
    }
    // The day's file of the current course, or of "WEBP" before any course is known.
    std::string log(const std::string& prefix = {}) const {
        // For a prefix, the part before the first '_' of the current file name is swapped for it,
        // giving that course's file for the same day.
        std::string path = KVRLogSettings::currentLogFile();
        if (!prefix.empty()) {
            auto name = std::filesystem::path(path).filename().string();
            path = (std::filesystem::path(path).parent_path() / (prefix + name.substr(name.find('_')))).string();
        }
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    KVRTempDir docs;
    KVRManualRunLoop loop;
    // No main run loop registered: the start-up runs on `loop` and leaves server events unhandled.
    KVRClientPlatform devices = KVRClientComposition::registerDevices({});
    // Members are built in declaration order, so `devices` exists before the delegate, window and
    // view that take it.
    KVRAppDelegate delegate{devices.config};
    KVRMainWindow window{devices};
    KVRMainView view{loop, devices, KVRClientComposition::roomFactory(devices)};
};

TEST_F(ParameterWatch, WithoutRequestAlertsOnSeventhTickAndQuits) {
    ASSERT_FALSE(KVRQtAlerts::hasInteractiveDisplay());  // offscreen: the alert must not block
    // At 3000 ms nothing has quit and no alert is logged; 500 ms later the seventh tick has
    // alerted and set an exit code, which fits one tick every 500 ms.
    loop.advance(3000ms);
    EXPECT_FALSE(loop.exitCode());
    EXPECT_EQ(log().find("Alert"), std::string::npos);
    loop.advance(500ms);
    ASSERT_TRUE(loop.exitCode());
    EXPECT_NE(log().find("lecture link"), std::string::npos);  // the looked-up "QRV_INVALID_ARGUMENT" text
    EXPECT_FALSE(view.isWatching());
}

TEST_F(ParameterWatch, ValidRequestStartsWorkAndTitlesTheWindow) {
    loop.advance(1000ms);
    // The request arrives after two ticks; the next tick takes it up.
    delegate.handleGETUrlEvent("kelvara://x?UpdaterKey=&roomname=Math");
    loop.advance(500ms);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Math"));
    EXPECT_FALSE(view.isWatching());
    // Once a request has been taken, no later tick quits.
    loop.advance(5000ms);
    EXPECT_FALSE(loop.exitCode());
    // Nothing is known of the course before the request is stored.
    auto text = log("WEBP");
    EXPECT_NE(text.find("p => kelvara://x?UpdaterKey=&roomname=Math"), std::string::npos);
    EXPECT_NE(text.find("Web parameter : roomname=Math"), std::string::npos);
}

TEST_F(ParameterWatch, RoomNameMissingGivesNullTitle) {
    delegate.handleGETUrlEvent("kelvara://x?UpdaterKey=");
    loop.advance(500ms);
    // A missing "roomname" gives the window title "(null)".
    EXPECT_EQ(window.windowTitle(), QStringLiteral("(null)"));
}

}  // namespace
