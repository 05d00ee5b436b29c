// Painting of the drawing objects into a QImage on the offscreen platform, from real doc packets.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/KVRLog.h"
#include "board/KVRBoardImageSource.h"
#include "board/KVRBoardPicture.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObject.h"
#include "board/KVRDrawObjectRenderer.h"
#include "board/KVRDrawPath.h"
#include "board/KVRDrawRecords.h"
#include "support/KVRReadFile.h"
#include "support/KVRBoardImages.h"

namespace {
// In record colours the low byte is red and the third byte blue.
constexpr uint32_t kRed = 0x000000FF, kBlue = 0x00FF0000;
const KVRPoint kMarker{-11111, -11111};

// As in the geometry test, the object is returned even when setPacket fails, with the failure
// recorded.
KVRDrawObject decoded(uint16_t mode, const std::vector<uint8_t>& record) {
    KVRDrawObject o;
    auto idx = o.setPacket(KVRDocPacket::build("t", "wb", mode, record));
    EXPECT_TRUE(idx && *idx > 0) << idx.reason();
    return o;
}
KVRDrawObject shape(uint16_t mode, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color = kRed,
                    int32_t width = 1) {
    // Line and brush colour are set to the same value, so fills and outlines share it.
    return decoded(mode, KVRShapeRecord{l, t, r, b, color, color, width, "ab", 5}.encode());
}
KVRDrawObject stroke(uint16_t mode, std::vector<KVRPoint> points, uint32_t color = kRed, uint16_t width = 1) {
    return decoded(mode, KVRStrokeRecord{color, "ab", 5, width, std::move(points)}.encode());
}
KVRDrawObject text(const std::string& s, int32_t weight = 400, bool italic = false, bool underline = false,
                   int32_t fontSize = 12, KVRDrawRect box = {20, 20, 120, 60}) {
    // The font block starts as KVRTextFont::make returns it; only the bytes written below are
    // changed.
    KVRTextFont font = KVRTextFont::make(-16, "Times New Roman");
    // The weight goes into bytes 16..19 low byte first, so 600 becomes 0x58, 0x02, 0, 0.
    for (int i = 0; i < 4; ++i) font.block[16 + i] = static_cast<uint8_t>(static_cast<uint32_t>(weight) >> (8 * i));
    font.block[20] = italic ? 1 : 0;
    font.block[21] = underline ? 1 : 0;
    // The box comes as x, y, width, height and is turned into the record's left, top, right and
    // bottom.
    const auto l = static_cast<int32_t>(box.x), t = static_cast<int32_t>(box.y);
    return decoded(DrawModeText, KVRTextRecord{l, t, l + static_cast<int32_t>(box.width),
                                               t + static_cast<int32_t>(box.height), font, fontSize, kRed, "ab", 5, s}
                                     .encode());
}

QImage canvas(QColor fill = Qt::white, int side = 200) {
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

// The image is taken by value, so the caller's canvas stays as it was and can serve as the blank
// to compare against.
QImage painted(const KVRDrawObject& o, QImage img = canvas(), const KVRBoardImageSource* images = nullptr,
               QPointF offset = {0, 0}) {
    QPainter p(&img);
    KVRDrawObjectRenderer(images).paint(p, o, offset);
    // Painting is ended before the image is returned.
    p.end();
    return img;
}

// A page whose every pixel tells where it came from.
QImage gradientPage() {
    QImage page(100, 100, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) page.setPixel(x, y, qRgb(x * 2, y * 2, 77));
    return page;
}

using Images = kvrtest::BoardImages;

bool near(QRgb a, QRgb b, int tolerance = 3) {
    // Alpha is ignored; each colour channel may differ by the tolerance to absorb rounding in
    // blending.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
int countNonWhite(const QImage& img, const QRect& area) {
    int n = 0;
    // QRect's right and bottom are inclusive, so the loops cover exactly width by height pixels.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255)) ++n;
    return n;
}
}  // namespace

TEST(KVRDrawObjectRenderer, ShapesFillAndStrokeInTheLineColour) {
    const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
    // Given from (60, 60) to (20, 20), the fill still covers 20..60; (70, 40) is outside it.
    QImage rectFill = painted(shape(DrawModeRectFill, 60, 60, 20, 20));
    EXPECT_EQ(rectFill.pixel(40, 40), red);
    EXPECT_EQ(rectFill.pixel(70, 40), white);

    QImage ellipseFill = painted(shape(DrawModeCircleFill, 20, 20, 60, 60, kBlue));
    EXPECT_EQ(ellipseFill.pixel(40, 40), qRgb(0, 0, 255));
    EXPECT_EQ(ellipseFill.pixel(22, 22), white);  // outside the oval, inside its rectangle

    // A 4-wide outline leaves the interior white and covers the top edge at y 20.
    QImage outline = painted(shape(DrawModeRect, 20, 20, 60, 60, kRed, 4));
    EXPECT_EQ(outline.pixel(40, 40), white);
    EXPECT_EQ(outline.pixel(40, 20), red);

    // The page origin offset moves everything.
    QImage moved = painted(shape(DrawModeRectFill, 20, 20, 30, 30), canvas(), nullptr, {100, 100});
    EXPECT_EQ(moved.pixel(25, 25), white);
    // The square drawn at 20..30 appears at 120..130.
    EXPECT_EQ(moved.pixel(125, 125), red);

    QImage pen = painted(stroke(DrawModePen, {{20, 100}, {180, 100}, kMarker}, kBlue, 6));
    EXPECT_EQ(pen.pixel(100, 100), qRgb(0, 0, 255));
    // Ten pixels from the centre line is beyond half of width 6.
    EXPECT_EQ(pen.pixel(100, 110), white);
    // A click without movement still shows as a dot, and the marker paints nothing.
    QImage dot = painted(stroke(DrawModePen, {{50, 50}, kMarker}, kBlue, 6));
    EXPECT_EQ(dot.pixel(50, 50), qRgb(0, 0, 255));
    // The marker lies at −11111, so the area near the origin must stay untouched.
    EXPECT_EQ(countNonWhite(dot, QRect(0, 0, 40, 40)), 0);
}

TEST(KVRDrawObjectRenderer, HighlighterBlendsAtHalfOpacity) {
    // Blue at half opacity over white gives (127, 127, 255); over red it gives (127, 0, 127).
    QImage img = painted(stroke(DrawModeHighlightPen, {{20, 100}, {180, 100}, kMarker}, kBlue, 10));
    EXPECT_TRUE(near(img.pixel(100, 100), qRgb(127, 127, 255))) << std::hex << img.pixel(100, 100);
    // This stroke has no end marker and still paints.
    QImage onRed = painted(stroke(DrawModeHighlightPen, {{20, 100}, {180, 100}}, kBlue, 10), canvas(Qt::red));
    EXPECT_TRUE(near(onRed.pixel(100, 100), qRgb(127, 0, 127))) << std::hex << onRed.pixel(100, 100);
}

TEST(KVRDrawObjectRenderer, ErasersPaintWhiteOrRepaintThePage) {
    // Black canvases make any white from the erasers visible.
    const QImage black = canvas(Qt::black);
    const QRgb white = qRgb(255, 255, 255);
    KVRDrawObject rect = shape(DrawModeEraserRect, 30, 30, 50, 50);
    KVRDrawObject pen = stroke(DrawModeEraserPen, {{60, 60}, {105, 12}, kMarker}, kRed, 40);

    // A whiteboard: white squares, the stroke's width unused.
    QImage wb = painted(rect, black);
    EXPECT_EQ(wb.pixel(40, 40), white);
    EXPECT_EQ(wb.pixel(55, 40), qRgb(0, 0, 0));
    QImage wbPen = painted(pen, black);
    // On row 65 the white ends before x 72 and starts after x 58, far narrower than width 40 would
    // give.
    EXPECT_EQ(wbPen.pixel(65, 65), white);
    EXPECT_EQ(wbPen.pixel(72, 65), qRgb(0, 0, 0));
    EXPECT_EQ(wbPen.pixel(58, 65), qRgb(0, 0, 0));

    // A document page: page point p shows the image's pixel p − (10, 10).
    Images images;
    images.page = gradientPage();
    QImage doc = painted(rect, black, &images);
    // Canvas point (35, 42) shows page image pixel (25, 32).
    EXPECT_EQ(doc.pixel(35, 42), images.page.pixel(25, 32));
    QImage docPen = painted(pen, black, &images, {5, 0});
    // With offset (5, 0), canvas point c shows page pixel c − (5, 0) − (10, 10): (68, 63) gives
    // (53, 53).
    EXPECT_EQ(docPen.pixel(68, 63), images.page.pixel(53, 53));
    // Off the page image's right edge (x 105 − 10 + 5 > 99) the square stays white.
    EXPECT_EQ(docPen.pixel(110 + 4, 15), images.page.pixel(99, 5));
    // 116 − 5 − 10 = 101 lies past column 99, the last one of the 100-wide page image.
    EXPECT_EQ(docPen.pixel(110 + 6, 15), white);
}

TEST(KVRDrawObjectRenderer, HiddenObjectsAndMoveRecordsPaintNothing) {
    Images images;
    images.page = gradientPage();
    // A 20 by 20 green picture under the name the image record uses.
    images.pictures["a.png"] = canvas(Qt::green, 20);
    std::vector<KVRDrawObject> objects;
    objects.push_back(shape(DrawModeLine, 10, 10, 190, 190, kRed, 5));
    objects.push_back(shape(DrawModeRect, 10, 10, 190, 190, kRed, 5));
    objects.push_back(shape(DrawModeRectFill, 10, 10, 190, 190));
    objects.push_back(shape(DrawModeCircle, 10, 10, 190, 190, kRed, 5));
    objects.push_back(shape(DrawModeCircleFill, 10, 10, 190, 190));
    objects.push_back(shape(DrawModeEraserRect, 10, 10, 190, 190));
    objects.push_back(stroke(DrawModePen, {{10, 10}, {190, 190}}, kRed, 5));
    objects.push_back(stroke(DrawModeHighlightPen, {{10, 10}, {190, 190}}, kRed, 5));
    objects.push_back(stroke(DrawModeEraserPen, {{10, 10}, {100, 100}}));
    objects.push_back(text("hidden text"));
    objects.push_back(decoded(DrawModeImage, KVRImageRecord{30, 30, "ab", 5, "a.png"}.encode()));
    objects.push_back(decoded(DrawModeMark, KVRMarkRecord{30, 30, "ab", 5}.encode()));
    const QImage blank = canvas(Qt::black);
    // Each kind first paints something while shown, then nothing once hidden, and a hidden object
    // yields no bezier path.
    for (auto& o : objects) {
        EXPECT_NE(painted(o, blank, &images), blank) << "mode " << o.drawMode() << " paints when shown";
        o.showObject(false);
        EXPECT_EQ(painted(o, blank, &images), blank) << "mode " << o.drawMode();
        EXPECT_FALSE(bezierPathForDrawing(o, {}));
    }
    KVRActionRecord move;
    move.action = DrawActionMove;
    move.index = 5;
    move.targetIdx = 5;
    move.targetID = "ab";
    move.ownerID = "ab";
    move.dx = 10;
    move.dy = 10;
    // A move record is shown but draws nothing.
    KVRDrawObject moveRecord = decoded(DrawModeMove, move.encode());
    ASSERT_TRUE(moveRecord.isShowObject());
    EXPECT_EQ(painted(moveRecord, blank), blank);
}

TEST(KVRDrawObjectRenderer, PicturesAppearOnceLoadedAtNaturalSize) {
    Images images;
    KVRDrawObject image = decoded(DrawModeImage, KVRImageRecord{30, 40, "ab", 5, "a.png"}.encode());
    const QImage blank = canvas();
    // A picture not yet in the source and no source at all both paint nothing.
    EXPECT_EQ(painted(image, blank, &images), blank);  // not loaded yet
    EXPECT_EQ(painted(image, blank), blank);           // no source at all
    images.pictures["a.png"] = canvas(Qt::green, 20);
    // At twice the zoom the picture keeps its size in page units.
    QImage img = canvas();
    {
        QPainter p(&img);
        // At zoom 2 the 20 by 20 picture at (30, 40) covers page 30..50 and 40..60, device pixels
        // 60..100 and 80..120.
        p.scale(2, 2);
        KVRDrawObjectRenderer(&images).paint(p, image, {0, 0});
    }
    EXPECT_EQ(img.pixel(61, 81), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(99, 119), qRgb(0, 255, 0));
    // Just past the picture's far corner the canvas stays white.
    EXPECT_EQ(img.pixel(101, 121), qRgb(255, 255, 255));

    // A mark paints without any image source.
    QImage mark = painted(decoded(DrawModeMark, KVRMarkRecord{30, 40, "ab", 5}.encode()));
    EXPECT_GT(countNonWhite(mark, QRect(30, 40, 16, 16)), 40);
    EXPECT_EQ(countNonWhite(mark, QRect(0, 0, 200, 40)), 0);
}

TEST(KVRDrawObjectRenderer, TextFontFollowsTheBlock) {
    struct Case {
        int32_t weight;
        bool italic, underline;
        int32_t size;
        bool bold;
        double points;
    };
    // 600 and 700 are bold; 599, 400, 1 and 0 are not. Sizes 0 and −5 paint as 1 point and 9000 as
    // 400.
    const Case cases[] = {
        {400, false, false, 12, false, 12}, {600, false, false, 12, true, 12},   {599, false, false, 12, false, 12},
        {1, false, false, 12, false, 12},   {700, true, true, 20, true, 20},     {0, true, false, 12, false, 12},
        {0, false, true, 0, false, 1},  // clamped while painting only
        {0, false, false, -5, false, 1},    {0, false, false, 9000, false, 400},
    };
    for (const auto& c : cases) {
        KVRDrawObject o = text("x", c.weight, c.italic, c.underline, c.size);
        QFont f = KVRDrawObjectRenderer::fontFor(*o.object<KVRDrawObjectText>());
        // Arial in every case here, whatever family name the block carries.
        EXPECT_EQ(f.family(), "Arial");
        EXPECT_EQ(f.bold(), c.bold) << c.weight;
        EXPECT_EQ(f.italic(), c.italic);
        EXPECT_EQ(f.underline(), c.underline);
        EXPECT_DOUBLE_EQ(f.pointSizeF(), c.points) << c.size;
        EXPECT_EQ(o.getObject()->getLineWidth(), c.size);  // stored as received
    }
}

TEST(KVRDrawObjectRenderer, TextWrapsInsideItsBox) {
    KVRDrawObject o =
        text("wrap wrap wrap wrap wrap wrap wrap wrap wrap wrap wrap wrap", 400, false, false, 12, {20, 20, 80, 40});
    QImage img = painted(o);
    EXPECT_GT(countNonWhite(img, QRect(20, 20, 80, 40)), 50);
    EXPECT_EQ(countNonWhite(img, QRect(101, 0, 99, 200)), 0);  // right of the box
    EXPECT_EQ(countNonWhite(img, QRect(0, 61, 200, 139)), 0);  // below it
}

TEST(KVRDrawObjectRenderer, OutOfRangeValuesAreClampedOnlyWhilePainting) {
    // A width of 500 paints as 100.
    KVRDrawObject wide = shape(DrawModeLine, 0, 100, 200, 100, kRed, 500);
    // A 300-pixel canvas leaves room for the clamped width.
    QImage img = painted(wide, canvas(Qt::white, 300));
    // Clamped to 100, the line reaches 50 pixels each side of y 100: row 145 is red and row 155
    // white.
    EXPECT_EQ(img.pixel(100, 100 + 45), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(100, 100 + 55), qRgb(255, 255, 255));
    EXPECT_EQ(wide.getObject()->getLineWidth(), 500);
    // A width of 0 still paints a hairline of 1.
    EXPECT_GT(countNonWhite(painted(shape(DrawModeLine, 0, 100, 200, 100, kRed, 0)), QRect(100, 99, 1, 3)), 0);

    // A coordinate beyond a million skips the whole object, even where it would cover the canvas.
    const QImage blank = canvas();
    KVRDrawObject far = shape(DrawModeRectFill, -2000000, 0, 200, 200);
    EXPECT_EQ(painted(far, blank), blank);
    // The skipped object keeps its stored coordinate.
    EXPECT_EQ(far.getObject()->getRect().x, -2000000);
    // −1000000 itself is still painted.
    EXPECT_NE(painted(shape(DrawModeRectFill, -1000000, 0, 200, 200), blank), blank);
    KVRDrawObject pen = stroke(DrawModePen, {{10, 10}, {100, 100}}, kRed, 5);
    // Moving far out and back brings the pen within range again, so it paints: current coordinates
    // decide.
    pen.moveObject(0, 1500000);
    pen.moveObject(0, -1500000);
    EXPECT_NE(painted(pen, blank), blank);
    // moveObjectEx shifts the points by 2000000 in x, beyond the painting range.
    pen.object<KVRDrawObjectPoly>()->moveObjectEx(2000000, 0);
    EXPECT_EQ(painted(pen, blank), blank);
    EXPECT_FALSE(bezierPathForDrawing(pen, {}));
}

TEST(KVRDrawObjectRenderer, SkippingObjectsOutOfViewChangesNoPixel) {
    std::vector<std::shared_ptr<KVRDrawObject>> objects;
    auto add = [&objects](KVRDrawObject o) { objects.push_back(std::make_shared<KVRDrawObject>(std::move(o))); };
    // Some just inside or just outside a view of page area (50..150, 50..150), wide pens reaching in.
    add(shape(DrawModeLine, 0, 40, 200, 40, kRed, 30));
    add(shape(DrawModeRectFill, 0, 0, 49, 49, kBlue));
    add(shape(DrawModeRect, 151, 151, 190, 190, kRed, 8));
    add(stroke(DrawModePen, {{10, 160}, {40, 170}, {40, 151}, kMarker}, kBlue, 40));
    add(stroke(DrawModeEraserPen, {{41, 41}, {45, 45}, kMarker}));
    add(text("outside", 400, false, false, 12, {0, 0, 45, 45}));
    add(text("inside", 400, false, false, 12, {60, 60, 80, 30}));
    add(decoded(DrawModeMark, KVRMarkRecord{140, 140, "ab", 5}.encode()));
    add(stroke(DrawModeHighlightPen, {{100, 0}, {100, 200}}, kRed, 12));
    for (double factor : {1.0, 2.0}) {
        QImage all = canvas(Qt::black), each = canvas(Qt::black);
        QPainter pa(&all), pe(&each);
        for (QPainter* p : {&pa, &pe}) {
            p->setRenderHint(QPainter::Antialiasing);
            p->scale(factor, factor);
            // Both painters get the same antialiasing, zoom and shift, so canvas origin shows page
            // point (50, 50).
            p->translate(-50, -50);
        }
        KVRDrawObjectRenderer renderer;
        renderer.paintAll(pa, objects, {0, 0});
        for (const auto& o : objects) renderer.paint(pe, *o, {0, 0});
        pa.end();
        pe.end();
        // Painting the list at once must give the same pixels as painting each object on its own,
        // at both zooms.
        EXPECT_EQ(all, each) << "zoom " << factor;
        // Something must have been painted at all.
        EXPECT_NE(all, canvas(Qt::black));
    }
}

TEST(KVRBoardPictureTest, OverlargeAnnouncementIsRefusedFromTheHeader) {
    // A directory per process id.
    const auto dir = std::filesystem::temp_directory_path() / ("kvr_picture_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // 5000 x 5000 claimed in a 20-byte file: 100 MB as 32-bit pixels, under Qt's own default limit.
    const std::string claim = (dir / "claim.ppm").string();
    {
        std::ofstream f(claim, std::ios::binary);
        // Only the header is written: a PPM claiming 5000 by 5000 pixels with no pixel data.
        f << "P6\n5000 5000\n255\n";
    }
    // Refused from the header alone, and the log names the claimed size.
    EXPECT_TRUE(KVRBoardPicture::read(claim).isNull());
    EXPECT_NE(kvrtest::readFile(KVRLogSettings::currentLogFile()).find("announces 5000 x 5000"), std::string::npos);

    const std::string page = (dir / "page.png").string();
    // A 4096 by 4096 picture is read back at full size.
    QImage largest(4096, 4096, QImage::Format_Grayscale8);
    largest.fill(200);
    ASSERT_TRUE(largest.save(QString::fromStdString(page), "PNG"));
    EXPECT_EQ(KVRBoardPicture::read(page).size(), QSize(4096, 4096));
    // A missing file gives a null image.
    EXPECT_TRUE(KVRBoardPicture::read((dir / "missing.png").string()).isNull());
    std::filesystem::remove_all(dir);
}
