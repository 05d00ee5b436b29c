#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "record/KVRAudioRecoder.h"
#include "record/KVRMediaFixture.h"
#include "record/KVRScreenRecorder.h"
#include "record/ui/KVRWindowGrabSource.h"
#include "support/KVRTempDir.h"

namespace {
std::unique_ptr<QWidget> redWidget(int width, int height) {
    auto widget = std::make_unique<QWidget>();
    widget->resize(width, height);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::red);
    widget->setPalette(palette);
    widget->show();
    return widget;
}
}  // namespace

TEST(KVRWindowGrabSourceTest, GrabsTheWidgetAsBgraPictures) {
    auto widget = redWidget(321, 241);
    KVRWindowGrabSource screen(widget.get());
    std::vector<KVRScreenFrame> frames;
    ASSERT_TRUE(screen.start(30, [&](KVRScreenFrame f) { frames.push_back(std::move(f)); }));
    QTest::qWait(100);
    screen.stop();
    ASSERT_GE(frames.size(), 2u);
    const auto& f = frames.front();
    ASSERT_TRUE(f.isUsable());
    EXPECT_EQ(std::make_pair(f.width, f.height), screen.pictureSize());
    const uint8_t* centre = f.pixels->data() + (f.height / 2) * f.bytesPerRow + (f.width / 2) * 4;
    EXPECT_EQ(std::vector<int>(centre, centre + 4), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_LE(frames[0].takenAt, frames[1].takenAt);
}

TEST(KVRWindowGrabSourceTest, TheRoomsOwnWindowsOverItAreInThePicture) {
    auto widget = redWidget(320, 240);
    widget->move(100, 100);
    auto paint = [](QWidget& w, QColor colour) {
        w.setAutoFillBackground(true);
        QPalette palette = w.palette();
        palette.setColor(QPalette::Window, colour);
        w.setPalette(palette);
    };
    // A separate video window over the right part, a notice on top of it, and one far away.
    QWidget video(widget.get(), Qt::Window);
    paint(video, Qt::green);
    video.setGeometry(300, 150, 100, 80);
    video.show();
    QWidget notice(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    paint(notice, Qt::blue);
    notice.setGeometry(350, 200, 40, 20);
    notice.show();
    QWidget away(nullptr, Qt::Window);
    paint(away, Qt::yellow);
    away.setGeometry(1000, 700, 50, 50);
    away.show();

    KVRWindowGrabSource screen(widget.get());
    const QImage picture = screen.compose();
    ASSERT_EQ(picture.size(), QSize(320, 240) * widget->devicePixelRatioF());
    const qreal r = widget->devicePixelRatioF();
    auto at = [&](int x, int y) { return picture.pixelColor(int(x * r), int(y * r)).rgb(); };
    EXPECT_EQ(at(50, 50), QColor(Qt::red).rgb());
    EXPECT_EQ(at(210, 60), QColor(Qt::green).rgb());  // the video window, at its place
    EXPECT_EQ(at(260, 110), QColor(Qt::blue).rgb());  // the notice above it
    EXPECT_EQ(at(210, 140), QColor(Qt::red).rgb());   // below the video window
}

TEST(KVRWindowGrabSourceTest, AManualRecordingOfAWidgetIsAMovieOfItsSize) {
    auto widget = redWidget(321, 241);
    KVRTempDir dir;
    KVRAudioRecoder::Options options;
    options.tempFolder = dir.str() + "/";
    auto voices = std::make_shared<KVRAudioRecoder>(options);
    auto screen = std::make_shared<KVRWindowGrabSource>(widget.get());
    KVRScreenRecorder recorder(voices, screen, {options.tempFolder, "C", "U", {}});
    ASSERT_TRUE(recorder.startRecord(dir.str() + "/out.mov"));
    QTest::qWait(300);
    recorder.stopRecord();
    const auto streams = kvrtest::probe(recorder.getFileNameSave());
    ASSERT_EQ(streams.size(), 1u);
    const auto [width, height] = screen->pictureSize();
    EXPECT_EQ(streams[0].width, width & ~1);
    EXPECT_EQ(streams[0].height, height & ~1);
}
