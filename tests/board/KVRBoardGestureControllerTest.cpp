// Pointer gestures on the board fed as synthetic points: the records each tool sends, checked by
// decoding what went out. The drawing area starts at (50, 40), so every sent coordinate is the view
// point less that origin.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "board/KVRBoardGestureController.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawRecords.h"

namespace {
// Page name the manager stamps on every record; the move and remove test puts its object on this
// same page so the press can find it.
const std::string kPage = "whiteboard_Page 001";
// Seconds the fixed clock returns; the tests expect a rig's first stroke to carry index kT0 + 10
// and its second kT0 + 20.
constexpr int64_t kT0 = 1700000000;
constexpr KVRPoint kOrigin{50, 40};

// Text editor double: takeText hands the held input over once and leaves nothing behind, so a
// second release sees no open box, and openAt records each point a box was opened at.
struct FakeTextBox : KVRBoardTextBox {
    std::optional<KVRBoardTextInput> held;
    std::vector<KVRPoint> opened;
    std::optional<KVRBoardTextInput> takeText() override { return std::exchange(held, std::nullopt); }
    void openAt(KVRPoint p) override { opened.push_back(p); }
};

// The tool, manager and gesture controller share one tool object and one clock, and every packet
// the manager sends is copied into `sent` in order.
struct Rig {
    std::shared_ptr<KVRDrawingTool> tool = std::make_shared<KVRDrawingTool>();
    std::vector<std::vector<uint8_t>> sent;
    std::shared_ptr<KVRDrawObjectManager> manager;
    // Read through a lambda on each gesture, so a test can withdraw permission after the rig is
    // built.
    bool permission = true;
    // Counts calls of the tool-changed callback, which the pasted-image test expects exactly once.
    int toolChanges = 0;
    FakeTextBox textBox;
    std::unique_ptr<KVRBoardGestureController> gestures;

    Rig() {
        // A constant clock keeps stroke indexes the same on every run.
        const auto clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kT0)); };
        manager = std::make_shared<KVRDrawObjectManager>(
            tool, [] { return std::string("teacher"); }, clock,
            [this](std::span<const uint8_t> p) { sent.emplace_back(p.begin(), p.end()); });
        manager->setCurrentDocFileName(kPage);
        gestures = std::make_unique<KVRBoardGestureController>(tool, manager, clock, [this] { return permission; });
        // Presses such as (49, 100), (100, 1300), (10, 10) or (5000, 5000) fall outside this area
        // and are ignored by the controller.
        gestures->setDrawArea({kOrigin.x, kOrigin.y, 851, 1168});
        gestures->setTextBox(&textBox);
        gestures->setToolChanged([this] { ++toolChanges; });
    }
    // Throws if fewer packets went out than asked for, and dereferences the parse result without a
    // check, so the packet must decode.
    KVRDocPacket::Parsed packet(size_t i) const { return *KVRDocPacket::parse(sent.at(i)); }
    template <class Record>
    Record record(size_t i) const {
        return *Record::decode(packet(i).record);
    }
    // Press and release at one point with no drag between, which gives zero-size shapes and
    // one-point strokes.
    void click(int64_t mode, KVRPoint p) {
        tool->setToolEx(mode);
        gestures->press(p);
        gestures->release(p);
    }
};

// For example, view (100, 100) becomes page (50, 60).
KVRPoint onPage(KVRPoint view) { return {view.x - kOrigin.x, view.y - kOrigin.y}; }
}  // namespace

TEST(KVRBoardGestureController, StrokeGoesOutInPiecesOfTenSharingPoints) {
    Rig rig;
    rig.tool->setToolEx(DrawModePen);
    std::vector<KVRPoint> points{{100, 100}};
    rig.gestures->press(points[0]);
    for (int i = 1; i <= 25; ++i) {
        points.push_back({100.0 + i, 100.0 + 2 * i});
        rig.gestures->drag(points.back());
    }
    rig.gestures->release(points.back());

    // The press plus 25 drags make 26 points. The first piece goes out with points 0 to 9, the
    // second with 9 to 18, and the release sends 18 to 25 plus the end marker: three packets.
    ASSERT_EQ(rig.sent.size(), 3u);
    const auto piece = [&](size_t i) { return rig.record<KVRStrokeRecord>(i); };
    const auto expect = [&](size_t from, size_t to) {
        std::vector<KVRPoint> out;
        for (size_t i = from; i < to; ++i) out.push_back(onPage(points[i]));
        return out;
    };
    EXPECT_EQ(piece(0).points, expect(0, 10));  // from the press point
    EXPECT_EQ(piece(1).points, expect(9, 19));  // the first point repeats the last one sent
    auto last = expect(18, 26);
    last.push_back({KVRDrawWire::kStrokeEndMarker, KVRDrawWire::kStrokeEndMarker});
    EXPECT_EQ(piece(2).points, last);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.packet(i).drawMode, DrawModePen);
        // All pieces carry one index, so a receiver can join them into one stroke.
        EXPECT_EQ(piece(i).index, kT0 + 10);
    }
    EXPECT_EQ(rig.gestures->preview().kind, KVRBoardGestureController::Preview::Kind::None);
}

// The next stroke starts from its own press point alone: nothing of the previous one's unsent points.
TEST(KVRBoardGestureController, ClickStrokeIsPressPointAndMarkerAndStartsClean) {
    Rig rig;
    rig.tool->setToolEx(DrawModeHighlightPen);
    rig.gestures->press({60, 60});
    for (int i = 0; i < 4; ++i) rig.gestures->drag({70.0 + i, 60});
    // The press point plus four drags are all still held for the preview.
    EXPECT_EQ(rig.gestures->preview().pending.size(), 5u);
    rig.gestures->release({73, 60});
    // Emptied so the next stroke's packet is at position 0.
    rig.sent.clear();

    rig.gestures->press({200, 300});
    EXPECT_EQ(rig.gestures->preview().pending, (std::vector<KVRPoint>{{200, 300}}));
    rig.gestures->release({200, 300});
    ASSERT_EQ(rig.sent.size(), 1u);
    const auto s = rig.record<KVRStrokeRecord>(0);
    // Press point (200, 300) goes out as (150, 260), followed by the marker.
    EXPECT_EQ(s.points, (std::vector<KVRPoint>{onPage({200, 300}), {-11111, -11111}}));
    EXPECT_EQ(s.index, kT0 + 20);
    EXPECT_EQ(rig.packet(0).drawMode, DrawModeHighlightPen);
}

TEST(KVRBoardGestureController, LinesAndShapesFromPressToRelease) {
    for (int64_t mode :
         {DrawModeLine, DrawModeRect, DrawModeRectFill, DrawModeCircle, DrawModeCircleFill, DrawModeEraserRect}) {
        SCOPED_TRACE(mode);
        Rig rig;
        // Page point (70.7, 50.2) goes out as (70, 50): fractions are dropped.
        rig.click(mode, {120.7, 90.2});  // a click: size zero at the click point
        rig.tool->setToolEx(mode);
        rig.gestures->press({300, 200});
        rig.gestures->drag({250, 260});
        // Neither this drag nor the release outside moves the end, which stays at the last in-area
        // drag (250, 260), page (200, 220).
        rig.gestures->drag({5000, 5000});  // outside the area: ignored
        rig.gestures->release({5000, 5000});
        ASSERT_EQ(rig.sent.size(), 2u);
        const auto r0 = rig.record<KVRShapeRecord>(0);
        EXPECT_EQ(std::vector<int32_t>({r0.left, r0.top, r0.right, r0.bottom}), std::vector<int32_t>({70, 50, 70, 50}));
        const auto r1 = rig.record<KVRShapeRecord>(1);
        EXPECT_EQ(std::vector<int32_t>({r1.left, r1.top, r1.right, r1.bottom}),
                  std::vector<int32_t>({250, 160, 200, 220}));  // press point first, unnormalised
        EXPECT_EQ(rig.packet(1).drawMode, mode);
    }
}

TEST(KVRBoardGestureController, MoveAndDeleteActOnlyOnWhatThePressHit) {
    Rig rig;
    rig.manager->putRectData(DrawModeRectFill, kPage, {100, 100, 200, 200});
    // Packets the placed rectangle sent, so later counts cover only what the gestures send.
    const size_t drawn = rig.sent.size();
    // Presses on empty page area: no highlight, and the release elsewhere (even on the object) sends nothing.
    for (int64_t mode : {DrawModeMove, DrawModeRemove}) {
        rig.tool->setToolEx(mode);
        // Page point (550, 560) misses the rectangle at 100 to 200.
        rig.gestures->press({600, 600});
        EXPECT_EQ(rig.gestures->preview().kind, KVRBoardGestureController::Preview::Kind::None);
        rig.gestures->drag({200, 190});
        rig.gestures->release({200, 190});
    }
    EXPECT_EQ(rig.sent.size(), drawn);

    rig.tool->setToolEx(DrawModeMove);
    rig.gestures->press({200, 190});
    EXPECT_FALSE(rig.gestures->preview().highlight.isEmpty());
    rig.gestures->drag({230.9, 210.5});
    rig.gestures->release({230.9, 210.5});
    ASSERT_EQ(rig.sent.size(), drawn + 1);
    auto a = rig.record<KVRActionRecord>(drawn);
    EXPECT_EQ(a.action, DrawActionMove);
    // The drag of (30.9, 20.5) goes out as (30, 20).
    EXPECT_EQ(std::pair(a.dx, a.dy), std::pair(30, 20));

    rig.tool->setToolEx(DrawModeRemove);
    rig.gestures->press({230, 210});
    rig.gestures->release({230, 210});
    ASSERT_EQ(rig.sent.size(), drawn + 2);
    EXPECT_EQ(rig.record<KVRActionRecord>(drawn + 1).action, DrawActionRemove);
}

TEST(KVRBoardGestureController, NothingOutsideTheAreaOrWithoutPermission) {
    for (int64_t mode : {DrawModeMark, DrawModeLine, DrawModeRect, DrawModePen, DrawModeEraserPen, DrawModeMove}) {
        SCOPED_TRACE(mode);
        Rig rig;
        // A rectangle covering the page, so a move press inside the area would hit something; only
        // the area and permission checks keep these clicks silent.
        rig.manager->putRectData(DrawModeRect, kPage, {0, 0, 800, 1100});
        rig.sent.clear();
        rig.click(mode, {49, 100});  // left of the area
        rig.click(mode, {100, 1300});
        rig.permission = false;
        rig.click(mode, {100, 100});
        EXPECT_TRUE(rig.sent.empty());
    }
}

TEST(KVRBoardGestureController, MarkAndPastedImageArePlacedAtThePress) {
    Rig rig;
    rig.click(DrawModeMark, {90, 70});
    ASSERT_EQ(rig.sent.size(), 1u);
    const auto m = rig.record<KVRMarkRecord>(0);
    // View (90, 70) becomes page (40, 30).
    EXPECT_EQ(std::pair(m.x, m.y), std::pair(40, 30));

    // Naming a capture switches the tool to image placement until a press inside the area places
    // it.
    rig.gestures->setScreenCaptureFilename("capture_01.png");
    EXPECT_EQ(rig.tool->getTool(), DrawModeImage);
    rig.gestures->press({10, 10});  // outside: the image keeps waiting
    EXPECT_EQ(rig.sent.size(), 1u);
    rig.gestures->press({150, 140});
    ASSERT_EQ(rig.sent.size(), 2u);
    const auto img = rig.record<KVRImageRecord>(1);
    // The press at (150, 140) places the image at page (100, 100).
    EXPECT_EQ(std::tuple(img.x, img.y, img.filename), std::tuple(100, 100, std::string("capture_01.png")));
    // After placing, the tool returns to the pointer, the tool-changed callback fires once and the
    // filename is cleared.
    EXPECT_EQ(rig.tool->getTool(), ToolPointer);
    EXPECT_EQ(rig.toolChanges, 1);
    EXPECT_TRUE(rig.gestures->screenCaptureFilename().empty());
}

TEST(KVRBoardGestureController, TextReleaseOpensABoxOrCommitsTheOpenOne) {
    Rig rig;
    rig.click(DrawModeText, {100, 100});
    EXPECT_TRUE(rig.sent.empty());
    // With nothing held, the release opens a box at the view point, not the page point.
    EXPECT_EQ(rig.textBox.opened, (std::vector<KVRPoint>{{100, 100}}));

    rig.textBox.held = KVRBoardTextInput{{100.5, 100, 130.2, 60}, "Arial", 14, {1, 0, 0, 1}, "a\nb"};
    rig.click(DrawModeText, {10, 10});  // outside: commits, opens nothing
    ASSERT_EQ(rig.sent.size(), 1u);
    const auto t = rig.record<KVRTextRecord>(0);
    // The held box is read as position and size: (100.5, 100) with size 130.2 × 60 gives left 50,
    // top 60, right 180 and bottom 120 after subtracting the origin and dropping fractions.
    EXPECT_EQ(std::vector<int32_t>({t.left, t.top, t.right, t.bottom}), std::vector<int32_t>({50, 60, 180, 120}));
    EXPECT_EQ(t.text, "a\nb");
    EXPECT_EQ(rig.textBox.opened.size(), 1u);

    rig.textBox.held = KVRBoardTextInput{{100, 100, 100, 30}, "Arial", 14, {0, 0, 0, 1}, "c"};
    // A release inside the area while a box is open only commits it, so the opened count stays at
    // one.
    rig.click(DrawModeText, {300, 300});  // inside: commits and leaves no new box behind
    EXPECT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.textBox.opened.size(), 1u);

    rig.textBox.held = KVRBoardTextInput{{100, 100, 100, 30}, "Arial", 14, {0, 0, 0, 1}, ""};
    rig.click(DrawModeText, {300, 300});  // an empty box sends nothing and only closes
    EXPECT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.textBox.opened.size(), 1u);

    rig.click(DrawModeText, {300, 300});  // with no box open, a click opens one
    EXPECT_EQ(rig.textBox.opened.size(), 2u);
}
