/*
 * Checks KVRWindowGrabSource, the picture source that grabs a Qt widget, alone and under
 * KVRScreenRecorder. redWidget gives a shown widget filled with red, so a grabbed pixel can be
 * compared with a known colour. The first two tests read the source directly, through start() and
 * stop() and through compose(); the last two put it under a manual recording and probe the movie
 * written. The last uses the room's own video window and notice, with a KVRWindowStack made before
 * any window shows, and compares 5 x 5 colour averages with each window's own grab.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "record/KVRAudioRecoder.h"
#include "record/KVRMediaFixture.h"
#include "record/KVRScreenRecorder.h"
#include "record/ui/KVRWindowGrabSource.h"
#include "record/ui/KVRWindowStack.h"
#include "support/KVRMovieProbe.h"
#include "support/KVRTempDir.h"
#include "tools/ui/KVRNoticeMessageViewController.h"
#include "video/ui/KVRExternVideoController.h"

namespace {
std::unique_ptr<QWidget> redWidget(int width, int height) {
    auto widget = std::make_unique<QWidget>();
    widget->resize(width, height);
    // Auto-fill paints the palette's Window colour, so every pixel of the widget not covered by
    // another window is red.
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
    // Asks for 30 pictures a second; the 100 ms wait should give at least two, enough to compare
    // their timestamps.
    ASSERT_TRUE(screen.start(30, [&](KVRScreenFrame f) { frames.push_back(std::move(f)); }));
    QTest::qWait(100);
    screen.stop();
    ASSERT_GE(frames.size(), 2u);
    const auto& f = frames.front();
    ASSERT_TRUE(f.isUsable());
    EXPECT_EQ(std::make_pair(f.width, f.height), screen.pictureSize());
    // Row height / 2 times the row stride plus column width / 2 times 4 bytes: for 321 x 241 that
    // is row 120, byte 640 of the row.
    const uint8_t* centre = f.pixels->data() + (f.height / 2) * f.bytesPerRow + (f.width / 2) * 4;
    // Red in BGRA byte order: blue 0, green 0, red 255, alpha 255.
    EXPECT_EQ(std::vector<int>(centre, centre + 4), (std::vector<int>{0, 0, 255, 255}));
    // Pictures come in the order they were taken.
    EXPECT_LE(frames[0].takenAt, frames[1].takenAt);
}

TEST(KVRWindowGrabSourceTest, TheRoomsOwnWindowsOverItAreInThePicture) {
    auto widget = redWidget(320, 240);
    widget->move(100, 100);
    // Same red-fill recipe as redWidget, with a chosen colour and without showing the window.
    auto paint = [](QWidget& w, QColor colour) {
        w.setAutoFillBackground(true);
        QPalette palette = w.palette();
        palette.setColor(QPalette::Window, colour);
        w.setPalette(palette);
    };
    // A separate video window over the right part, a notice on top of it, and one far away.
    QWidget video(widget.get(), Qt::Window);
    paint(video, Qt::green);
    // The widget covers 100 to 420 across and 100 to 340 down, so this window overlaps its right
    // part, at 200 to 300 across and 50 to 130 down in the widget's own coordinates.
    video.setGeometry(300, 150, 100, 80);
    video.show();
    // A frameless tool window kept on top, at 250 to 290 across and 100 to 120 down in the
    // widget's coordinates, inside the video window's area.
    QWidget notice(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    paint(notice, Qt::blue);
    notice.setGeometry(350, 200, 40, 20);
    notice.show();
    QWidget away(nullptr, Qt::Window);
    paint(away, Qt::yellow);
    // Lies wholly outside the widget, which ends at 420, 340; it must not show up anywhere in the
    // picture.
    away.setGeometry(1000, 700, 50, 50);
    away.show();

    KVRWindowGrabSource screen(widget.get());
    const QImage picture = screen.compose();
    // The composed image is in device pixels: the widget's size times its device pixel ratio.
    ASSERT_EQ(picture.size(), QSize(320, 240) * widget->devicePixelRatioF());
    const qreal r = widget->devicePixelRatioF();
    // Reads a point given in widget coordinates; with a ratio of 2, point 50, 50 is read at 100,
    // 100.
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
    // The setup gives no quality, so this is a plain manual recording; the 300 ms wait is real
    // time for the source to deliver pictures.
    KVRScreenRecorder recorder(voices, screen, {options.tempFolder, "C", "U", {}});
    ASSERT_TRUE(recorder.startRecord(dir.str() + "/out.mov"));
    QTest::qWait(300);
    recorder.stopRecord();
    const auto streams = kvrtest::probe(recorder.getFileNameSave());
    ASSERT_EQ(streams.size(), 1u);
    const auto [width, height] = screen->pictureSize();
    // The movie's size is the picture size rounded down to even: 321 x 241 records as 320 x 240.
    EXPECT_EQ(streams[0].width, width & ~1);
    EXPECT_EQ(streams[0].height, height & ~1);
}

// The room's real separate video window and a notice over the main window, in a recorded movie: each at
// the place the room gave it, the notice over the video window. Runs offscreen and, under a Wayland
// compositor, where no window learns where it lies on the screen.
TEST(KVRWindowGrabSourceTest, TheSeparateVideoWindowAndANoticeAreInTheRecordingAtTheirPlaces) {
    auto windows = std::make_shared<KVRWindowStack>();  // before any window shows, as the client makes it
    auto main = std::make_unique<QWidget>();
    main->setAutoFillBackground(true);
    QPalette palette = main->palette();
    palette.setColor(QPalette::Window, Qt::red);
    main->setPalette(palette);
    main->setGeometry(100, 100, 320, 240);
    main->show();
    KVRExternVideoController video(nullptr, main.get());
    // Global 300, 120 puts the video window's origin at 200, 20 in the main window's coordinates,
    // the origin the probes below use.
    video.setGeometry(300, 120, video.width(), video.height());  // over the main window's right part
    video.show();
    KVRNoticeMessageViewController notice(nullptr, nullptr);
    // The notice gets a message before it is placed and shown.
    notice.normalMessage(KVRNoticeType::RqstAudioShare, "s1", "Kim");
    // Global 250, 280 puts the notice's origin at 150, 180 in the main window's coordinates.
    notice.setGeometry(250, 280, notice.width(), notice.height());  // over both, lower down
    notice.show();
    // The recording starts only once the main window is exposed, so the first pictures are not
    // blank.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));

    KVRTempDir dir;
    KVRAudioRecoder::Options options;
    options.tempFolder = dir.str() + "/";
    auto screen = std::make_shared<KVRWindowGrabSource>(main.get(), windows);
    KVRScreenRecorder recorder(std::make_shared<KVRAudioRecoder>(options), screen, {options.tempFolder, "C", "U", {}});
    ASSERT_TRUE(recorder.startRecord(dir.str() + "/out.mov"));
    QTest::qWait(300);
    recorder.stopRecord();
    const kvrtest::Picture frame = kvrtest::lastPicture(recorder.getFileNameSave());
    // The movie keeps the main window's logical size, whatever the device pixel ratio.
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);

    // A 5 x 5 box of the frame at main-window point (x, y) against the same box of `expected`.
    const auto mean = [](auto pixel, int x, int y) {
        int sum[3] = {0, 0, 0};
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = pixel(x + dx, y + dy);
                sum[0] += c.red(), sum[1] += c.green(), sum[2] += c.blue();
            }
        // Integer average of the 25 samples, so one stray pixel moves the result by at most a 25th
        // of its difference.
        return QColor(sum[0] / 25, sum[1] / 25, sum[2] / 25);
    };
    // Takes the frame's first three bytes at a point as red, green and blue.
    const auto recorded = [&](int x, int y) {
        return mean(
            [&](int px, int py) { return QColor(frame.at(px, py)[0], frame.at(px, py)[1], frame.at(px, py)[2]); }, x,
            y);
    };
    // Colours count as alike when every channel differs by less than 40.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    struct Probe {
        const char* what;
        QWidget* window;  // what should show there; null: the main window's red
        QPoint windowAt;  // the window's origin, main-window coordinates
        QPoint point;     // main-window coordinates
    };
    // Each window's origin matches where it was placed above; the points fall on the main window
    // alone, on the video window twice, on the notice beside the video window and on the notice
    // over it.
    const std::vector<Probe> probes = {
        {"main window", nullptr, {}, {60, 60}},
        {"video window", &video, {200, 20}, {215, 60}},
        {"video window, lower", &video, {200, 20}, {300, 150}},
        {"notice beside the video window", &notice, {150, 180}, {170, 215}},
        {"notice over the video window", &notice, {150, 180}, {230, 190}},
    };
    for (const auto& p : probes) {
        QColor expected = Qt::red;
        if (p.window) {
            const QImage own = p.window->grab().toImage();
            const QPoint local = p.point - p.windowAt;
            // The expected colour is the window's own grab at the probe point less its origin: the
            // video probe at 215, 60 reads its grab at 15, 40.
            expected = mean([&](int px, int py) { return own.pixelColor(px, py); }, local.x(), local.y());
            // Guards the probe itself: if the window looked red there, a match would prove
            // nothing.
            EXPECT_FALSE(near(expected, Qt::red)) << p.what << ": a probe that cannot tell the window from the main";
        }
        const QColor got = recorded(p.point.x(), p.point.y());
        EXPECT_TRUE(near(got, expected)) << p.what << " at " << p.point.x() << "," << p.point.y() << ": recorded "
                                         << got.name().toStdString() << ", expected " << expected.name().toStdString();
    }
}
