// Test entry point: every test starts with an empty registry and writes its diagnostic log into a
// private temporary folder, never into the user's documents.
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
    return RUN_ALL_TESTS();
}
