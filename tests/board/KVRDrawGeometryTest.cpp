// Bounding boxes, hit rectangles and moves of the drawing objects, decoded from real doc packets.
#include <gtest/gtest.h>

#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObject.h"
#include "board/KVRDrawRecords.h"

namespace {
// Wraps the record in a doc packet from sender "t" for content "wb" and decodes it through
// setPacket. A failed or non-positive index only records a failure with its reason, so the object
// is still returned and later checks run on whatever it holds.
KVRDrawObject decoded(uint16_t mode, const std::vector<uint8_t>& record) {
    KVRDrawObject o;
    auto idx = o.setPacket(KVRDocPacket::build("t", "wb", mode, record));
    EXPECT_TRUE(idx && *idx > 0) << idx.reason();
    return o;
}
// Shape records carry line and brush colour 0xFF, owner "ab" and index 5; only the corners, mode
// and width vary.
KVRDrawObject shape(uint16_t mode, int32_t l, int32_t t, int32_t r, int32_t b, int32_t width = 1) {
    return decoded(mode, KVRShapeRecord{l, t, r, b, 0xFF, 0xFF, width, "ab", 5}.encode());
}
KVRDrawObject stroke(uint16_t mode, std::vector<KVRPoint> points, uint16_t width = 1) {
    return decoded(mode, KVRStrokeRecord{0xFF, "ab", 5, width, std::move(points)}.encode());
}
constexpr KVRPoint kNoOffset{0, 0};
// The stroke end marker value, which a stroke may carry anywhere in its point list.
const KVRPoint kMarker{-11111, -11111};
}  // namespace

TEST(KVRDrawGeometry, LineHitsOnItsRectangle) {
    // Drawn from upper right to lower left: the start and end points keep that order, while the
    // rectangle is normalised to x 100..200, y 50..150.
    KVRDrawObject line = shape(DrawModeLine, 200, 50, 100, 150);
    const auto* base = line.getObject();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->getStartPoint(), (KVRPoint{200, 50}));
    EXPECT_EQ(base->getEndPoint(), (KVRPoint{100, 150}));
    EXPECT_EQ(base->getRect(), (KVRDrawRect{100, 50, 100, 100}));

    struct Case {
        KVRPoint click;
        KVRPoint offset;
        KVRDrawRect expected;
    };
    // An empty expected rectangle means a miss. (99, 100) lies one unit left of x 100. With offset
    // (10, 10) the rectangle becomes x 110..210, y 60..160, so (160, 110) hits; with offset (60,
    // 0) it starts at x 160 and (150, 100) misses.
    const Case cases[] = {
        {{150, 100}, kNoOffset, {100, 50, 100, 100}},
        {{105, 55}, kNoOffset, {100, 50, 100, 100}},   // far from the line, inside its rectangle
        {{100, 150}, kNoOffset, {100, 50, 100, 100}},  // a corner: edges hit
        {{99, 100}, kNoOffset, {}},
        {{160, 110}, {10, 10}, {110, 60, 100, 100}},  // board view coordinates with the page origin
        {{150, 100}, {60, 0}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line.hitTestEx(c.click, c.offset), c.expected) << c.click.x << "," << c.click.y;
}

TEST(KVRDrawGeometry, BoundingBoxesAndHitRectanglesByKind) {
    // A rectangle drawn from its lower right corner is normalised.
    EXPECT_EQ(shape(DrawModeRectFill, 50, 60, 10, 20).boundingBox(), (KVRDrawRect{10, 20, 40, 40}));
    EXPECT_TRUE(shape(DrawModeRectFill, 50, 60, 10, 20).getObject()->isFill());
    EXPECT_FALSE(shape(DrawModeRect, 50, 60, 10, 20).getObject()->isFill());
    // A stroke's box skips its end marker, wherever it lies.
    KVRDrawObject pen = stroke(DrawModePen, {{30, 40}, kMarker, {10, 90}, {20, 5}, kMarker});
    // Ignoring both markers, x runs 10..30 and y 5..90, giving width 20 and height 85.
    EXPECT_EQ(pen.boundingBox(), (KVRDrawRect{10, 5, 20, 85}));
    // The box's own corner counts as a hit.
    EXPECT_EQ(pen.hitTestEx({10, 5}, kNoOffset), (KVRDrawRect{10, 5, 20, 85}));
    EXPECT_TRUE(stroke(DrawModeHighlightPen, {{1, 1}}).getObject()->isMask());
    // With no real point there is no box and nothing to hit.
    EXPECT_FALSE(stroke(DrawModePen, {kMarker}).boundingBox().has_value());
    EXPECT_TRUE(stroke(DrawModePen, {kMarker}).hitTestEx({0, 0}, kNoOffset).isEmpty());
    // Erasers and move records are never hit.
    EXPECT_TRUE(stroke(DrawModeEraserPen, {{10, 10}, {20, 20}}).hitTestEx({15, 15}, kNoOffset).isEmpty());
    EXPECT_TRUE(shape(DrawModeEraserRect, 0, 0, 50, 50).hitTestEx({15, 15}, kNoOffset).isEmpty());
    // Images and marks: 16 by 16 at the corner until the painter knows the picture's size.
    KVRDrawObject image = decoded(DrawModeImage, KVRImageRecord{100, 200, "ab", 5, "cap.png"}.encode());
    // Before setImageSize the rectangle is 16 by 16 at (100, 200); (116, 216) is its far corner
    // and still hits.
    EXPECT_EQ(image.hitTestEx({116, 216}, kNoOffset), (KVRDrawRect{100, 200, 16, 16}));
    // Once the size is set the hit rectangle grows to x 100..400, y 200..300, which holds (350,
    // 250).
    image.object<KVRDrawObjectImage>()->setImageSize(300, 100);
    EXPECT_EQ(image.hitTestEx({350, 250}, kNoOffset), (KVRDrawRect{100, 200, 300, 100}));
    KVRDrawObject mark = decoded(DrawModeMark, KVRMarkRecord{7, 8, "ab", 5}.encode());
    EXPECT_EQ(mark.boundingBox(), (KVRDrawRect{7, 8, 16, 16}));
    EXPECT_EQ(mark.object<KVRDrawObjectMark>()->getImage(), "marking.png");
    // Text: the box from the quadruple, the font size as line width, the colour in both colours.
    KVRTextRecord t;
    // Left, top, right and bottom 10, 20, 110, 50 give a box 100 wide and 30 high.
    t.left = 10, t.top = 20, t.right = 110, t.bottom = 50, t.fontSize = 18, t.color = 0x00FF0000, t.ownerID = "ab";
    t.index = 5;
    KVRDrawObject text = decoded(DrawModeText, t.encode());
    EXPECT_EQ(text.boundingBox(), (KVRDrawRect{10, 20, 100, 30}));
    EXPECT_EQ(text.getObject()->getLineWidth(), 18);
    // The third byte of the record colour is blue, and 0xFF there reads back as 1.
    EXPECT_EQ(text.getObject()->getBrushColor().blue, 1);
    // Hidden objects are neither hit nor hand out their pictures.
    image.showObject(false);
    EXPECT_TRUE(image.hitTestEx({116, 216}, kNoOffset).isEmpty());
    // Hiding withholds the file name as well as the hit.
    EXPECT_FALSE(image.object<KVRDrawObjectImage>()->getFilename().has_value());
}

TEST(KVRDrawGeometry, FlatShapesAreWidenedForHitting) {
    struct Case {
        const char* what;
        KVRDrawObject object;
        KVRPoint click;
        KVRDrawRect expected;
    };
    // A flat side is widened around the line's centre: width 2 gives height 6 (y 47..53), width 10
    // gives 10 (y 45..55), width 1 gives 6 (x 77..83). The zero-size rectangle and the one-point
    // stroke become 6 by 6 around their point, and (150, 54) misses the thin line because 54 lies
    // past 53.
    Case cases[] = {
        {"horizontal line, thin", shape(DrawModeLine, 100, 50, 200, 50, 2), {150, 52}, {100, 47, 100, 6}},
        {"horizontal line, wide", shape(DrawModeLine, 100, 50, 200, 50, 10), {150, 54}, {100, 45, 100, 10}},
        {"vertical line", shape(DrawModeLine, 80, 10, 80, 90, 1), {78, 50}, {77, 10, 6, 80}},
        {"zero-size rectangle", shape(DrawModeRect, 30, 30, 30, 30, 1), {32, 28}, {27, 27, 6, 6}},
        {"one-point stroke", stroke(DrawModePen, {{40, 40}, kMarker}, 4), {43, 43}, {37, 37, 6, 6}},
        {"beyond the widening", shape(DrawModeLine, 100, 50, 200, 50, 2), {150, 54}, {}},
    };
    for (auto& c : cases) EXPECT_EQ(c.object.hitTestEx(c.click, kNoOffset), c.expected) << c.what;
}

TEST(KVRDrawGeometry, MovesByKind) {
    KVRDrawObject pen = stroke(DrawModePen, {{10, 10}, {20, 30}, kMarker});
    // Every real point shifts by (30, −12): (10, 10) becomes (40, −2) and (20, 30) becomes (50,
    // 18).
    pen.moveObject(30, -12);
    EXPECT_EQ(pen.object<KVRDrawObjectPoly>()->strokeData(),
              (std::vector<KVRPoint>{{40, -2}, {50, 18}, kMarker}));  // the marker stays a marker
    EXPECT_EQ(pen.boundingBox(), (KVRDrawRect{40, -2, 10, 20}));
    KVRDrawObject eraser = stroke(DrawModeEraserPen, {{10, 10}});
    // An eraser stroke ignores the move, so its first point stays at (10, 10).
    eraser.moveObject(30, -12);
    EXPECT_EQ(eraser.object<KVRDrawObjectEraserPen>()->getPoint(0), (KVRPoint{10, 10}));  // points stay
    KVRDrawObject line = shape(DrawModeLine, 200, 50, 100, 150);
    // Moving by (−5, 5) shifts both the normalised box and the stored start point, (200, 50)
    // becoming (195, 55).
    line.moveObject(-5, 5);
    EXPECT_EQ(line.boundingBox(), (KVRDrawRect{95, 55, 100, 100}));
    EXPECT_EQ(line.getObject()->getStartPoint(), (KVRPoint{195, 55}));
    // Left 1, top 2, right 3, bottom 4 with font size 9 and colour 0; after the move the box
    // starts at (11, 12) and keeps its 2 by 2 size.
    KVRDrawObject text = decoded(DrawModeText, KVRTextRecord{1, 2, 3, 4, {}, 9, 0, "ab", 5, "x"}.encode());
    text.moveObject(10, 10);
    EXPECT_EQ(text.boundingBox(), (KVRDrawRect{11, 12, 2, 2}));
}

TEST(KVRDrawGeometry, ActionRecords) {
    // A removal record decodes to no drawable object, no owner and a hidden state.
    KVRDrawObject removal = decoded(DrawModeRemove, KVRActionRecord{DrawActionRemove, "ab", 5, 0, 0, "cd", 5}.encode());
    EXPECT_FALSE(removal.isShowObject());
    EXPECT_FALSE(removal.getOwnerID().has_value());
    EXPECT_EQ(removal.getObject(), nullptr);
    // showObject(true) does not make a removal record visible.
    removal.showObject(true);
    EXPECT_FALSE(removal.isShowObject());

    // Fields in order: action, owner, own index 9, distance (30, −12), target owner "cd" and
    // target index 5.
    KVRDrawObject moveRec = decoded(DrawModeMove, KVRActionRecord{DrawActionMove, "ab", 9, 30, -12, "cd", 5}.encode());
    EXPECT_TRUE(moveRec.isShowObject());
    EXPECT_EQ(moveRec.getOwnerID(), "ab");
    // A move record is shown, yet a click does not hit it.
    EXPECT_TRUE(moveRec.hitTestEx({0, 0}, kNoOffset).isEmpty());
    const auto* m = moveRec.object<KVRDrawObjectMove>();
    EXPECT_EQ(m->getMovePoint(), (KVRPoint{30, -12}));
    EXPECT_EQ(m->getTargetID(), "cd");
    EXPECT_EQ(m->getTargetObjectIdx(), 5);
    EXPECT_EQ(m->getAction(), DrawActionMove);
}
