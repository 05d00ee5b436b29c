// Entry point of the hot-key tests: they need a real X display and a message bus of their own, so this
// starts a virtual display (Xvfb picks a free number) and a private bus before the application connects,
// and stops both by their PIDs at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "support/KVRRegistryReset.h"
#include "platform/KVRHotKeysTestEnv.h"
#include "support/KVRAnnouncingChild.h"

namespace kvrtest {
std::string privateBusAddress;
}

using kvrtest::RegistryReset;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs neither the display nor the bus.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    kvrtest::AnnouncingChild xvfb({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!xvfb.address()) {
        std::fprintf(stderr, "hot-key tests: Xvfb did not start\n");
        return 1;
    }
    kvrtest::AnnouncingChild bus({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"});
    if (!bus.address()) {
        std::fprintf(stderr, "hot-key tests: dbus-daemon did not start\n");
        return 1;
    }
    kvrtest::privateBusAddress = *bus.address();
    const std::string display = ":" + *xvfb.address();
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Nothing of the test may reach a session bus of the machine's.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kvrtest::privateBusAddress.c_str(), 1);
    int code = 0;
    {
        QApplication app(argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new RegistryReset);
        code = RUN_ALL_TESTS();
    }
    return code;
}
