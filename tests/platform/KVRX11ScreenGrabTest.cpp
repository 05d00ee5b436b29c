// The display photograph through the window system, on the suite's virtual X display: a window of a
// known colour fills the screen, and the grab must show it at the screen's size.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/KVRHotKeysTestEnv.h"
#include "platform/qt/KVRQtScreenBackend.h"

using namespace std::chrono_literals;

TEST(KVRX11ScreenGrab, PhotographsThePrimaryDisplay) {
    ASSERT_EQ(KVRQtScreenBackend::wayForThisPlatform(), KVRQtScreenBackend::Way::WindowSystem);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setStyleSheet(QStringLiteral("background: #12ab34"));
    window.setAutoFillBackground(true);
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.show();
    kvrtest::pumpFor(200ms);

    KVRQtScreenBackend screen;
    std::vector<std::optional<KVRScreenImage>> got;
    for (int index : {0, 7})
        screen.grabDisplay(index, [&](std::optional<KVRScreenImage> image) { got.push_back(std::move(image)); });
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[0] && got[0]->isUsable());
    const QSize size = QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_EQ(got[0]->width, size.width());
    EXPECT_EQ(got[0]->height, size.height());
    const auto middle = static_cast<size_t>(got[0]->height / 2) * static_cast<size_t>(got[0]->width) +
                        static_cast<size_t>(got[0]->width / 2);
    EXPECT_EQ(got[0]->pixels[middle] & 0xffffff, 0x12ab34u);
    EXPECT_FALSE(got[1]) << "there is no eighth display";
}
