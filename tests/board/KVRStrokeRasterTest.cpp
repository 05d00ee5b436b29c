#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <limits>
#include <string>

#include "board/KVRStrokeRaster.h"

namespace {
// (A braced pair of points alone would also make a rectangle.)
QPolygonF line(std::initializer_list<QPointF> points) { return QPolygonF(QList<QPointF>(points)); }

QImage blank(QSize size = {120, 100}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

struct Stroke {
    QPolygonF points;
    double width;
};

// Painted by the rasteriser at `scale` and `origin`, through `clip` (device pixels) when given.
QImage ours(const Stroke& s, double scale, QPointF origin, const QRegion& clip = {}, QSize size = {120, 100}) {
    QImage image = blank(size);
    QPainter p(&image);
    if (!clip.isEmpty()) p.setClipRegion(clip);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(origin);
    p.scale(scale, scale);
    EXPECT_TRUE(KVRStrokeRaster::paint(p, s.points, Qt::black, s.width));
    return image;
}

// QPainter's own round pen over the same points.
QImage qts(const Stroke& s, double scale, QPointF origin) {
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(origin);
    p.scale(scale, scale);
    p.setPen(QPen(Qt::black, s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(s.points);
    return image;
}

// How dark the image is in all (the ink a stroke puts down) and the largest difference of one pixel.
double ink(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += 255 - qGray(image.pixel(x, y));
    return sum / 255;
}
int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            most = std::max(most, std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))));
    return most;
}

const Stroke kStrokes[] = {
    {line({{10, 20}, {90, 20}}), 2},                                // a straight line
    {line({{10, 10}, {30, 60}, {50, 12}, {70, 70}, {95, 15}}), 3},  // sharp turns
    {line({{20, 30}, {23, 34}, {21, 29}, {26, 33}, {24, 28}}), 1},  // a thin scribble over itself
    {line({{40, 40}, {40.001, 40}}), 8},                            // a dot
    {line({{15.3, 70.7}, {80.2, 52.9}, {60.6, 90.1}}), 12},         // a highlighter's width
};
}  // namespace

// The band it paints is QPainter's round pen, up to antialiasing: as much ink, and no pixel far off.
TEST(KVRStrokeRaster, PaintsWhatARoundPenPaints) {
    for (const double scale : {1.0, 0.5, 1.75})
        for (size_t i = 0; i < std::size(kStrokes); ++i) {
            const QPointF origin(3.25, -1.5);
            const QImage a = ours(kStrokes[i], scale, origin), b = qts(kStrokes[i], scale, origin);
            const double inkA = ink(a), inkB = ink(b);
            EXPECT_NEAR(inkA, inkB, 0.06 * inkB + 2) << "stroke " << i << " at " << scale;
            EXPECT_LE(largestDifference(a, b), 110) << "stroke " << i << " at " << scale;
        }
}

// A pixel's value depends on nothing but the stroke and where the pixel is: a view moved by whole
// pixels, and a view painted in parts through a clip, give the same pixels as one painted whole.
TEST(KVRStrokeRaster, MovedOrPaintedInPartsItIsTheSameToThePixel) {
    for (size_t i = 0; i < std::size(kStrokes); ++i) {
        const QPointF origin(7.375, 4.2);
        const QImage whole = ours(kStrokes[i], 1.3, origin);
        const QImage moved = ours(kStrokes[i], 1.3, origin + QPointF(-17, 9));
        EXPECT_EQ(moved.copy(0, 9, 103, 91), whole.copy(17, 0, 103, 91)) << "stroke " << i;
        QImage parts = blank();
        for (const QRect& part : {QRect(0, 0, 120, 37), QRect(0, 37, 55, 63), QRect(55, 37, 65, 63)}) {
            const QImage piece = ours(kStrokes[i], 1.3, origin, QRegion(part));
            QPainter(&parts).drawImage(part.topLeft(), piece, part);
        }
        EXPECT_EQ(parts, whole) << "stroke " << i;
    }
}

// What a peer sends can be anything: points far away or not numbers at all paint nothing and cost
// nothing, a single point paints nothing, and what it cannot paint right it leaves to the stroker.
TEST(KVRStrokeRaster, OddInputPaintsNothingOrIsLeftToTheStroker) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const QPolygonF& odd : {line({{1e300, -1e300}, {-1e300, 1e300}}), line({{nan, 10}, {inf, 20}}),
                                 line({{5e5, 5e5}, {6e5, 6e5}}), line({{30, 30}})}) {
        EXPECT_EQ(ours({odd, 4}, 1, {0, 0}), blank());
    }
    // A segment from a sane point to a far one still paints its part in view.
    EXPECT_NE(ours({line({{10, 10}, {1e9, 10}}), 4}, 1, {0, 0}), blank());

    QImage image = blank();
    QPainter p(&image);
    p.rotate(10);
    EXPECT_FALSE(KVRStrokeRaster::paint(p, kStrokes[0].points, Qt::black, 2)) << "rotated";
    p.resetTransform();
    p.scale(2, 1);
    EXPECT_FALSE(KVRStrokeRaster::paint(p, kStrokes[0].points, Qt::black, 2)) << "stretched";
    p.resetTransform();
    EXPECT_FALSE(KVRStrokeRaster::paint(p, kStrokes[0].points, Qt::black, 2 * KVRStrokeRaster::kMaxHalfWidth + 1));
    EXPECT_FALSE(KVRStrokeRaster::paint(p, kStrokes[0].points, Qt::black, nan));
    p.end();
    EXPECT_EQ(image, blank());
}
