// Test entry point: every test starts with an empty registry and writes its diagnostic log into a
// private temporary folder, never into the user's documents; settings and kept files go to a scratch
// folder of the run (the programs a test starts inherit it), never into the user's home.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "support/KVRRegistryReset.h"

#ifdef KVR_TEST_WEB_ENGINE
#include "web/ui/KVRWebEngineSetup.h"
#endif
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#endif

using kvrtest::RegistryReset;

int main(int argc, char** argv) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("kvr-test-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
#ifdef QT_WIDGETS_LIB
    // Widget tests never need a display, also when CTest lists them.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef KVR_TEST_WEB_ENGINE
    // Web pages render through OpenGL: Mesa's software renderer on the virtual display.
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // The engine's own GPU process fails there and then reports no scroll positions; its software
    // compositor does.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    KVRWebEngineSetup::beforeApplication();
#endif
    QApplication app(argc, argv);
#elif defined(QT_GUI_LIB)
    // Painting tests need fonts and image formats, not widgets.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RegistryReset);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return result;
}
