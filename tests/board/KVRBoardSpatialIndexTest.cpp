// The board's spatial index against a plain walk over every drawing, and the drawing manager's change
// notices that keep such an index in step with the store.
#include <gtest/gtest.h>

#include <random>

#include "board/KVRBoardSpatialIndex.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawRecords.h"

namespace {
// Closed overlap test: rects that only touch at an edge meet, and a zero-width or zero-height rect
// still meets whatever it lies on or against.
bool meets(const KVRDrawRect& a, const KVRDrawRect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}
}  // namespace

TEST(KVRBoardSpatialIndex, FindsWhatAPlainWalkFinds) {
    // The index is built over an area of 846 by 1163, yet the rects below also fall far outside
    // it.
    KVRBoardSpatialIndex index({0, 0, 846, 1163});
    std::vector<std::optional<KVRDrawRect>> truth;
    // Fixed seed, so every run draws the same rects and queries.
    std::mt19937 rng(3);
    auto coord = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto rect = [&] {
        // Mostly on the page, some far beyond it, some degenerate.
        const double w = coord(0, 1) < 0.1 ? 0 : coord(1, 300), h = coord(0, 1) < 0.1 ? 0 : coord(1, 200);
        // About one in ten lands anywhere within a million units each way and is stretched a
        // hundredfold in width, well beyond the indexed area.
        if (coord(0, 1) < 0.1) return KVRDrawRect{coord(-1e6, 1e6), coord(-1e6, 1e6), w * 100, h};
        return KVRDrawRect{coord(-50, 900), coord(-50, 1200), w, h};
    };
    for (size_t i = 0; i < 2000; ++i) {
        // About one drawing in twenty has no bounds at all, as a hidden drawing does.
        truth.push_back(coord(0, 1) < 0.05 ? std::nullopt : std::optional(rect()));
        index.set(i, truth.back());
    }
    // Moves, hides and shows, as undo, redo and move records do.
    for (int k = 0; k < 500; ++k) {
        // Picks an existing index, 0 to 1999, to move, hide or show.
        const size_t i = static_cast<size_t>(coord(0, 1999.99));
        truth[i] = coord(0, 1) < 0.2 ? std::nullopt : std::optional(rect());
        index.set(i, truth[i]);
    }
    for (int q = 0; q < 300; ++q) {
        const KVRDrawRect area = rect();
        std::vector<size_t> expected;
        for (size_t i = 0; i < truth.size(); ++i)
            if (truth[i] && meets(*truth[i], area)) expected.push_back(i);
        // The walk collects indices in ascending order, so the query must give the same indices in
        // the same order, not only the same set.
        EXPECT_EQ(index.query(area), expected) << "query " << q;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN coordinate is stored as no bounds, and a NaN query finds nothing.
    index.set(5, KVRDrawRect{nan, 0, 1, 1});  // refused like nothing
    EXPECT_FALSE(index.bounds(5));
    EXPECT_TRUE(index.query({nan, 0, 1, 1}).empty());
    // After clear, a query over the whole page finds nothing.
    index.clear();
    EXPECT_TRUE(index.query({0, 0, 846, 1163}).empty());
}

namespace {
// Turns each change notice into text: kind, content name and position, and for an extension also
// the index of the first new point. The kinds table is read by the enum's numeric value, so its
// order must follow the enum.
struct Recorder : KVRDrawStoreListener {
    void drawStoreChanged(const KVRDrawStoreChange& c) override {
        static const char* kinds[] = {"append", "extend", "change", "drop"};
        seen.push_back(std::string(kinds[int(c.kind)]) + " " + c.contentName + " " + std::to_string(c.position) +
                       (c.kind == KVRDrawStoreChange::Kind::Extended ? "+" + std::to_string(c.firstNewPoint) : ""));
    }
    std::vector<std::string> seen;
};
}  // namespace

TEST(KVRDrawObjectManager, TellsListenersWhatEachRecordChanged) {
    // No drawing tool, clock or sender: records are fed in as packets and nothing is sent.
    auto m = std::make_shared<KVRDrawObjectManager>(
        nullptr, [] { return std::string("ab"); }, nullptr, nullptr);
    Recorder r;
    // Wraps a record in a packet from ab on content p and routes action modes to setAction, all
    // others to setPacket.
    auto apply = [&](uint16_t mode, const std::vector<uint8_t>& record) {
        const auto packet = KVRDocPacket::build("ab", "p", mode, record);
        if (KVRDrawModes::isAction(mode))
            m->setAction(packet);
        else
            m->setPacket(packet);
    };
    // Builds an action record owned by ab that aims at ab's drawing number target; moves and
    // removes go out under their own modes, all other actions under the general action mode.
    auto action = [&](int32_t act, int32_t index, int32_t target, int32_t dx = 0) {
        KVRActionRecord a;
        a.action = act, a.ownerID = "ab", a.index = index, a.targetID = "ab", a.targetIdx = target, a.dx = dx;
        apply(act == DrawActionMove     ? DrawModeMove
              : act == DrawActionRemove ? DrawModeRemove
                                        : DrawModeAction,
              a.encode());
    };
    {
        auto subscription = m->subscribe(&r);
        // Rectangle 7 becomes position 0, then stroke 8 becomes position 1.
        apply(DrawModeRect, KVRShapeRecord{0, 0, 10, 10, 0, 0, 1, "ab", 7}.encode());
        apply(DrawModePen, KVRStrokeRecord{0, "ab", 8, 2, {{1, 1}, {2, 2}}}.encode());
        // The same stroke number again extends position 1 instead of appending: its third point,
        // index 2, is the first new one.
        apply(DrawModePen, KVRStrokeRecord{0, "ab", 8, 2, {{2, 2}, {3, 3}, {-11111, -11111}}}.encode());
        // The move changes the rectangle and appends its record at 2; the zero move only appends
        // at 3; the undo changes both the rectangle and record 2; the second undo changes nothing
        // and is not reported.
        action(DrawActionMove, 20, 7, 5);  // moves the rectangle, stores the move record
        action(DrawActionMove, 21, 7, 0);  // moves nothing
        action(DrawActionUndo, 20, 0);     // hides the move record, moves the rectangle back
        action(DrawActionUndo, 20, 0);     // nothing left to change
        // Removing stroke 8 changes position 1 and stores the remove record at 4; clearing content
        // p is then one drop at position 0.
        action(DrawActionRemove, 8, 8);
        m->removeContentObjects("p");
        // Moving the subscription keeps it alive to the end of the block; after that the listener
        // hears nothing, as the next rectangle shows.
        auto moved = std::move(subscription);
    }
    apply(DrawModeRect, KVRShapeRecord{0, 0, 10, 10, 0, 0, 1, "ab", 9}.encode());  // no longer told
    EXPECT_EQ(r.seen, (std::vector<std::string>{"append p 0", "append p 1", "extend p 1+2", "change p 0", "append p 2",
                                                "append p 3", "change p 0", "change p 2", "change p 1", "append p 4",
                                                "drop p 0"}));
}
