// The board's page layout, zoom menus and toolbar enabling: pure functions, checked by table.
#include <gtest/gtest.h>

#include "board/KVRBoardLayout.h"
#include "board/KVRBoardZoom.h"
#include "board/KVRDocumentToolbarStatus.h"

namespace {
// Page size shared by the cases; the expected factors divide by it plus 20 in each direction, so
// by 846 and 1163.
constexpr double W = 826, H = 1143;

// One table row: page size, zoom index, visible size, and the expected factor and content offset
// in page units.
struct LayoutCase {
    const char* name;
    double w, h;
    int64_t zoom;
    double vw, vh;
    double factor, x, y;
};
}  // namespace

TEST(KVRBoardLayout, FactorAndCentring) {
    // Fit page in 1000 by 600 takes the smaller of 1000/846 and 600/1163, so the height wins and
    // half the spare width, divided by the factor, becomes x. In the 200 % row the padded page is
    // 240 by 140 on screen, so x = (1000 - 240) / 2 / 2 = 190 and y = (600 - 140) / 4 = 115.
    const LayoutCase cases[] = {
        {"fit width: not centred vertically", W, H, 1, 1000, 600, 1000.0 / 846, 0, 0},
        {"fit page: fits the height, centred horizontally", W, H, 0, 1000, 600, 600.0 / 1163,
         (1000 - 600.0 / 1163 * 846) / 2 / (600.0 / 1163), 0},
        {"fit page: fits the width when the page fits in height", W, H, 0, 400, 1000, 400.0 / 846, 0,
         (1000 - 400.0 / 846 * 1163) / 2 / (400.0 / 846)},
        {"fit height: centred horizontally", W, H, 2, 1000, 600, 600.0 / 1163,
         (1000 - 600.0 / 1163 * 846) / 2 / (600.0 / 1163), 0},
        {"200 % small page: centred both ways", 100, 50, 13, 1000, 600, 2, (1000 - 240) / 4.0, (600 - 140) / 4.0},
        {"100 % large page: no centring", W, H, 7, 500, 500, 1, 0, 0},
        {"out-of-list index reads as 100 %", 100, 100, 99, 100, 100, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto l = KVRBoardLayout::calc({}, c.w, c.h, c.zoom, c.vw, c.vh);
        EXPECT_DOUBLE_EQ(l.factor, c.factor);
        EXPECT_NEAR(l.pointContent.x, c.x, 1e-9);
        EXPECT_NEAR(l.pointContent.y, c.y, 1e-9);
        // The background rect starts at the content offset and is 25 larger than the page each
        // way; the page rect is inset 10 from that offset at the page's own size.
        EXPECT_EQ(l.drawBackgroundRect, (KVRDrawRect{l.pointContent.x, l.pointContent.y, c.w + 25, c.h + 25}));
        EXPECT_EQ(l.drawContentRect, (KVRDrawRect{l.pointContent.x + 10, l.pointContent.y + 10, c.w, c.h}));
        // Offsets never go negative, even when the scaled page is larger than the view, as in the
        // 100 % row.
        EXPECT_GE(l.pointContent.x, 0);
        EXPECT_GE(l.pointContent.y, 0);
    }
}

// A page without a size (an image not loaded yet) or a collapsed view keeps the layout it had; a zero
// or negative visible size would otherwise give a zero factor and negative offsets.
TEST(KVRBoardLayout, DegenerateSizesKeepTheLayout) {
    // Layout to fall back on, taken at zoom 13 (200 %) with a usable page and view.
    const auto before = KVRBoardLayout::calc({}, W, H, 13, 1000, 600);
    const struct {
        double w, h, vw, vh;
    } cases[] = {{0, 0, 1000, 600}, {-5, H, 1000, 600}, {W, H, 0, 600}, {W, H, 1000, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.vw << "x" << c.vh);
        // Every zoom mode must hand back the earlier layout unchanged rather than a recomputed
        // one.
        for (int64_t zoom : {0, 1, 2, 7}) EXPECT_EQ(KVRBoardLayout::calc(before, c.w, c.h, zoom, c.vw, c.vh), before);
    }
}

TEST(KVRBoardZoom, MenusPerRoomType) {
    // The two menus share 0, 1, 2, 6, 7 and 12; true adds 8 to 11, false adds 3, 4, 5 and 13.
    EXPECT_EQ(KVRBoardZoom::menuIndexes(true), (std::vector<int64_t>{0, 1, 2, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(KVRBoardZoom::menuIndexes(false), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 12, 13}));
    EXPECT_EQ(KVRBoardZoom::entry(6).label, "75%");
    EXPECT_EQ(KVRBoardZoom::entry(13).factor, 2.0);
}

TEST(KVRDocumentToolbarStatus, Table) {
    using namespace KVRDocumentToolbarStatus;
    Enabled allOn;
    allOn.fill(true);
    const Enabled allOff{};
    Enabled guest = allOn;
    // Going by the row name, a drawer who is not the owner loses new board, open document and
    // zoom.
    guest[NewBoard] = guest[OpenDocument] = guest[Zoom] = false;
    Enabled kept{};
    // Only save, print and zoom on, the state the no-drawing-right row must keep from an all-on
    // start.
    kept[Save] = kept[Print] = kept[Zoom] = true;
    // Going by the rows, a set first flag turns everything off; a clear second flag keeps save,
    // print and zoom from the current state and turns the rest off; otherwise the third flag picks
    // all on or the guest set.
    const struct {
        const char* name;
        Enabled current;
        Standing standing;
        Enabled expected;
    } cases[] = {
        {"monitor: all off, even with rights", allOn, {true, true, true}, allOff},
        {"owner or admin drawing: all on", allOff, {false, true, true}, allOn},
        {"other drawer: no new board, open or zoom", allOff, {false, true, false}, guest},
        {"no drawing right: save, print, zoom keep their state (on)", allOn, {false, false, true}, kept},
        {"no drawing right: save, print, zoom keep their state (off)", allOff, {false, false, false}, allOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(controlStatus(c.current, c.standing), c.expected);
    }
}
