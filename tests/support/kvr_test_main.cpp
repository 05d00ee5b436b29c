// Test entry point: every test starts with an empty registry and writes its diagnostic log into a
// private temporary folder, never into the user's documents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "support/KVRRegistryReset.h"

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
