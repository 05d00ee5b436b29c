// The drawing manager: two clients wired to each other as the relay would, each applying its own records
// locally and the other's through the routing of received doc packets. Their stores must agree after
// every stream; the recorder checks the bytes that went out.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "board/KVRDocPacketRouting.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawRecords.h"
#include "board/KVRStrokeCollector.h"

namespace {
using namespace std::chrono_literals;
// Records name the content they belong to, and each manager keeps one list per content name.
const std::string kPage = "whiteboard_Page 001";
const std::string kOther = "whiteboard_Page 002";
// Start of the shared clock in seconds. A record drawn at this time gets index kT0, as SentBytes
// checks, so a tick between drawings gives each a distinct index.
constexpr int64_t kT0 = 1700000000;

// One side of the room: the drawing tool shared with its manager, every packet that manager sent
// in order, and the client to deliver to.
struct Client {
    std::shared_ptr<KVRDrawingTool> tool = std::make_shared<KVRDrawingTool>();
    std::vector<std::vector<uint8_t>> sent;
    std::unique_ptr<KVRDrawObjectManager> manager;
    Client* peer = nullptr;
};

// The lambdas built in wire capture this Room and its clients by address, so a Room must stay
// where it was constructed for as long as its managers are used.
struct Room {
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(kT0));
    Client a, b;

    explicit Room(KVRDrawObjectManager::Limits limits = {}) {
        wire(a, "teacher", limits);
        wire(b, "student", limits);
        // Peers are linked once both managers exist, since each send hands the packet to the
        // peer's manager.
        a.peer = &b;
        b.peer = &a;
    }
    void wire(Client& c, const std::string& uid, KVRDrawObjectManager::Limits limits) {
        // Both clocks read the Room's now, so tick moves the time of both clients at once.
        auto clock = [this] { return now; };
        // Records the bytes, then routes them into the peer's manager inside the same call, so the
        // peer has applied the record by the time the drawing call returns.
        auto send = [this, &c](std::span<const uint8_t> p) {
            c.sent.emplace_back(p.begin(), p.end());
            KVRDocPacketRouting::drawByRemote(*c.peer->manager, p);
        };
        c.manager = std::make_unique<KVRDrawObjectManager>(
            c.tool, [uid] { return uid; }, clock, send, limits);
        c.manager->setCurrentDocFileName(kPage);
    }
    void tick() { now += 1s; }
};

// "1" for a shown object, "0" for a hidden one, per list entry.
std::string shown(const KVRDrawObjectManager& m, const std::string& content = kPage) {
    std::string s;
    // One character per list position in stored order, hidden entries included.
    for (size_t i = 0; i < m.getObjectCount(content); ++i) s += m.getObject(content, i)->isShowObject() ? '1' : '0';
    return s;
}

KVRDrawRect box(const KVRDrawObjectManager& m, size_t pos) {
    const auto* o = m.getObject(kPage, pos);
    // −1 in every field stands for no object at that position or an object without a box.
    return o && o->boundingBox() ? *o->boundingBox() : KVRDrawRect{-1, -1, -1, -1};
}

KVRActionRecord lastAction(const Client& c) {
    auto p = KVRDocPacket::parse(c.sent.back());
    // Assumes the client has sent at least one packet and that the newest one holds an action
    // record.
    return *KVRActionRecord::decode(p->record);
}

void line(Client& c, double x1, double y1, double x2, double y2) {
    c.manager->putLineData(DrawModeLine, kPage, {x1, y1, x2, y2});
}
void rect(Client& c, double x1, double y1, double x2, double y2) {
    c.manager->putRectData(DrawModeRect, kPage, {x1, y1, x2, y2});
}
// The caller picks the stroke's index; last marks the final piece.
void pen(Client& c, int64_t index, std::vector<KVRPoint> points, bool last = true, int64_t mode = DrawModePen) {
    c.manager->putPenData(mode, kPage, points, index, last);
}
}  // namespace

TEST(KVRDrawObjectManager, RecordStreams) {
    struct Case {
        const char* what;
        std::function<void(Room&)> run;
        std::string shown;                                  // on both clients, current content
        std::vector<std::pair<size_t, KVRDrawRect>> boxes;  // list position → bounding box
    };
    // Each case runs in a fresh Room, so clocks, lists and selections start over.
    const Case cases[] = {
        {"undo hides the newest, redo shows the oldest hidden",
         [](Room& r) {
             // The line gets index kT0 and, after the tick, the rectangle kT0 + 1.
             line(r.a, 0, 0, 10, 10);
             r.tick();
             rect(r.a, 20, 20, 30, 30);
             // Either client may undo: the student's undo hides the teacher's rectangle on both
             // sides, giving "10"; the teacher's then hides the line, "00". Redo works from the
             // oldest hidden entry, so the line returns first, "10", and the second redo restores
             // the rectangle.
             r.b.manager->undo();
             EXPECT_EQ(shown(*r.a.manager), "10");
             r.a.manager->undo();
             EXPECT_EQ(shown(*r.b.manager), "00");
             r.b.manager->redo();
             EXPECT_EQ(shown(*r.a.manager), "10");
             r.b.manager->redo();
         },
         "11",
         {}},
        {"a move is undone and redone",
         [](Room& r) {
             rect(r.a, 100, 100, 150, 150);
             r.tick();
             // Selects the rectangle on the student's side; move acts on that selection.
             ASSERT_FALSE(r.b.manager->hitTestEx({110, 110}, {0, 0}).isEmpty());
             // The move record is stored after the rectangle and shifts it from (100, 100) to
             // (130, 88).
             r.b.manager->move(30, -12);
             EXPECT_EQ(box(*r.a.manager, 0), (KVRDrawRect{130, 88, 50, 50}));
             // Hiding the move record puts the rectangle back at (100, 100), list "10"; the redo
             // reapplies it, so the case ends with "11" and the moved box.
             r.a.manager->undo();  // the newest shown object is the move record
             EXPECT_EQ(box(*r.b.manager, 0), (KVRDrawRect{100, 100, 50, 50}));
             EXPECT_EQ(shown(*r.b.manager), "10");
             r.a.manager->redo();
         },
         "11",
         {{0, {130, 88, 50, 50}}}},
        {"a removal is not undone; a redo reaching it sends nothing",
         [](Room& r) {
             line(r.a, 0, 0, 10, 10);
             r.tick();
             rect(r.a, 20, 20, 30, 30);
             // Selects the rectangle; removeEx then stores a hidden removal record and hides the
             // rectangle, giving "100".
             r.b.manager->hitTestEx({25, 25}, {0, 0});
             r.b.manager->removeEx();
             EXPECT_EQ(shown(*r.a.manager), "100");
             // Undo picks the newest shown entry; the removal record is hidden, so the line is
             // hidden instead and the removal stays in force.
             r.a.manager->undo();  // hides the line, the newest shown
             EXPECT_EQ(shown(*r.b.manager), "000");
             const size_t before = r.a.sent.size() + r.b.sent.size();
             r.a.manager->redo();  // the line, the oldest hidden
             r.a.manager->redo();  // then the removed rectangle, which lies before its removal record
             r.a.manager->redo();  // the removal record comes first now: nothing is sent
             // Of the three redos only two put a packet on the wire, leaving "110": the rectangle
             // shown at position 1 and the removal record still hidden.
             EXPECT_EQ(r.a.sent.size() + r.b.sent.size(), before + 2);
         },
         "110",
         {}},
        {"a continuation meeting the same owner's rectangle of that second is dropped",
         [](Room& r) {
             rect(r.a, 0, 0, 10, 10);
             // The piece uses index kT0 with the same owner as the rectangle, so it is dropped and
             // the list keeps one entry.
             pen(r.a, kT0, {{50, 50}, {60, 60}});
         },
         "1",
         {{0, {0, 0, 10, 10}}}},
        {"a piece meeting another owner's object of that index starts its own stroke",
         [](Room& r) {
             rect(r.a, 0, 0, 10, 10);
             // The student's two pieces share index kT0 with the teacher's rectangle but build one
             // new stroke: points (50, 50), (60, 60), (60, 60), (70, 40) span x 50..70 and y
             // 40..60.
             pen(r.b, kT0, {{50, 50}, {60, 60}}, false);
             pen(r.b, kT0, {{60, 60}, {70, 40}});
         },
         "11",
         {{0, {0, 0, 10, 10}}, {1, {50, 40, 20, 20}}}},
        {"the newer of two overlapping objects is hit",
         [](Room& r) {
             rect(r.a, 0, 0, 100, 100);
             r.tick();
             rect(r.b, 50, 50, 150, 150);
             // (75, 75) lies in both rectangles; the one drawn after the tick is returned and
             // becomes the selection, index kT0 + 1.
             EXPECT_EQ(r.a.manager->hitTestEx({75, 75}, {0, 0}), (KVRDrawRect{50, 50, 100, 100}));
             EXPECT_EQ(r.a.manager->selectedDrawObject()->objectIdx(), kT0 + 1);
             EXPECT_TRUE(r.a.manager->hitTestEx({500, 500}, {0, 0}).isEmpty());
             // A miss clears the selection.
             EXPECT_EQ(r.a.manager->selectedDrawObject(), nullptr);
         },
         "11",
         {}},
        {"a clear-all then a stroke leaves one object",
         [](Room& r) {
             rect(r.a, 0, 0, 10, 10);
             line(r.b, 0, 0, 10, 10);
             // Both earlier objects were drawn at kT0; the clear-all empties the page list on the
             // peer too, and the single-point stroke that follows has a box of size 0 at (1, 2).
             r.a.manager->putClearAllData(DrawModeClearAll, kPage);
             EXPECT_EQ(r.b.manager->getObjectCount(kPage), 0u);
             pen(r.b, kT0 + 10, {{1, 2}});
         },
         "1",
         {{0, {1, 2, 0, 0}}}},
        {"two users undoing one move at once move it back once",
         [](Room& r) {
             rect(r.a, 100, 100, 150, 150);
             r.tick();
             r.a.manager->hitTestEx({110, 110}, {0, 0});
             r.a.manager->move(30, -12);
             // Both undo before either hears the other: the same undo record arrives twice everywhere.
             const KVRActionRecord undo{DrawActionUndo, "teacher", static_cast<int32_t>(kT0 + 1), 0, 0, "", 0};
             const auto packet = KVRDocPacket::build("student", kPage, DrawModeAction, undo.encode());
             // Each manager receives the identical packet twice; the expected "10" with the
             // rectangle back at (100, 100) means the second delivery changes nothing. These
             // packets bypass send, so nothing is recorded as sent.
             for (int i = 0; i < 2; ++i) {
                 KVRDocPacketRouting::drawByRemote(*r.a.manager, packet);
                 KVRDocPacketRouting::drawByRemote(*r.b.manager, packet);
             }
         },
         "10",
         {{0, {100, 100, 50, 50}}}},
        {"a received clear-all drops the content it names, not the one shown",
         [](Room& r) {
             rect(r.a, 0, 0, 10, 10);
             // The student draws on kOther and returns to kPage, so the student's current content
             // differs from the one the clear-all names.
             r.b.manager->setCurrentDocFileName(kOther);
             r.b.manager->putRectData(DrawModeRect, kOther, {5, 5, 6, 6});
             r.b.manager->setCurrentDocFileName(kPage);
             // Sent while the teacher's current content is kPage; only kOther is cleared, and
             // kPage keeps its rectangle.
             r.a.manager->putClearAllData(DrawModeClearAll, kOther);
             EXPECT_EQ(r.b.manager->getObjectCount(kOther), 0u);
         },
         "1",
         {}},
        {"records that store nothing make no list",
         [](Room& r) {
             // Three raw mode numbers carrying a mark record, then a mark with index 0; none of
             // them creates a list for kOther on either client.
             for (uint16_t mode : {2, 6, 10})
                 r.a.manager->sendDocPkt(mode, kOther, KVRMarkRecord{1, 1, "teacher", 5}.encode(), true, false);
             r.a.manager->sendDocPkt(DrawModeMark, kOther, KVRMarkRecord{1, 1, "teacher", 0}.encode(), true, false);
             EXPECT_EQ(r.a.manager->pageDrawInfoList().count(kOther), 0u);
             EXPECT_EQ(r.b.manager->pageDrawInfoList().count(kOther), 0u);
             // An action for a content without a list is ignored, a move naming no object is still stored.
             r.a.manager->sendDocPkt(DrawModeMove, kOther, KVRActionRecord{4, "t", 9, 1, 1, "t", 3}.encode(), true,
                                     true);
             // A move record for kOther, which has no list, is dropped rather than creating one.
             EXPECT_EQ(r.b.manager->pageDrawInfoList().count(kOther), 0u);
             rect(r.a, 0, 0, 10, 10);
             // On kPage, which has a list, a move naming target "t" index 3 is stored though no
             // such object exists, giving "11" while the rectangle keeps its box.
             r.a.manager->sendDocPkt(DrawModeMove, kPage, KVRActionRecord{4, "t", 9, 1, 1, "t", 3}.encode(), true,
                                     true);
         },
         "11",
         {{0, {0, 0, 10, 10}}}},
    };
    for (const auto& c : cases) {
        // Labels every failure below with the case name.
        SCOPED_TRACE(c.what);
        Room room;
        c.run(room);
        EXPECT_EQ(shown(*room.a.manager), c.shown);
        EXPECT_EQ(shown(*room.b.manager), c.shown);
        for (const auto& [pos, expected] : c.boxes) {
            EXPECT_EQ(box(*room.a.manager, pos), expected) << pos;
            EXPECT_EQ(box(*room.b.manager, pos), expected) << pos;
        }
    }
}

TEST(KVRDrawObjectManager, SentBytes) {
    Room r;
    // The components (0, 0, 1, 1) come out as 0x00FF0000, blue in the record's layout, in both
    // colour fields.
    r.a.tool->setPenColor({0, 0, 1, 1});
    r.a.tool->setLineWidth(5);
    // Coordinates are truncated toward zero: 10.9 gives 10 and −20.9 gives −20.
    rect(r.a, 10.9, -20.9, 30, 40);
    auto p = KVRDocPacket::parse(r.a.sent.back());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->senderID, "teacher");
    EXPECT_EQ(p->contentName, kPage);
    EXPECT_EQ(p->drawMode, DrawModeRect);
    auto s = KVRShapeRecord::decode(p->record);
    EXPECT_EQ(s->left, 10);
    EXPECT_EQ(s->top, -20);
    EXPECT_EQ(s->lineColor, 0x00FF0000u);
    EXPECT_EQ(s->brushColor, 0x00FF0000u);
    EXPECT_EQ(s->lineWidth, 5);
    // The first object drawn at time kT0 gets index kT0.
    EXPECT_EQ(s->index, kT0);

    // Undo names the owner of the object it undoes, not the sender; offsets 116 and 216 stay empty.
    r.b.manager->undo();
    const KVRActionRecord undo = lastAction(r.b);
    // The packet itself still carries the sender, "student".
    EXPECT_EQ(KVRDocPacket::parse(r.b.sent.back())->senderID, "student");
    EXPECT_EQ((std::tuple{undo.action, undo.ownerID, undo.index, undo.targetID, undo.targetIdx}),
              (std::tuple{int32_t(DrawActionUndo), std::string("teacher"), int32_t(kT0), std::string(), 0}));
    r.b.manager->redo();
    EXPECT_EQ(lastAction(r.b).action, DrawActionRedo);
    EXPECT_EQ(lastAction(r.b).ownerID, "teacher");

    // A move by (30.7, −12.9) sends (30, −12) with the mover's own identity and the target's.
    r.tick();
    r.b.manager->hitTestEx({15, 0}, {0, 0});
    r.b.manager->move(30.7, -12.9);
    auto movePacket = KVRDocPacket::parse(r.b.sent.back());
    EXPECT_EQ(movePacket->drawMode, DrawModeMove);
    // Bytes 108..116 of the action record hold the distance as two little-endian 32-bit integers:
    // 0x1E is 30 and F4 FF FF FF is −12.
    const std::vector<uint8_t> distance(movePacket->record.begin() + 108, movePacket->record.begin() + 116);
    EXPECT_EQ(distance, (std::vector<uint8_t>{0x1E, 0, 0, 0, 0xF4, 0xFF, 0xFF, 0xFF}));
    const KVRActionRecord moved = lastAction(r.b);
    EXPECT_EQ((std::tuple{moved.ownerID, moved.index, moved.targetID, moved.targetIdx}),
              (std::tuple{std::string("student"), int32_t(kT0 + 1), std::string("teacher"), int32_t(kT0)}));

    // The selection made by the hit is still the rectangle, so the removal targets the teacher's
    // kT0 object.
    r.b.manager->removeEx();
    const KVRActionRecord removed = lastAction(r.b);
    EXPECT_EQ(KVRDocPacket::parse(r.b.sent.back())->drawMode, DrawModeRemove);
    EXPECT_EQ((std::tuple{removed.action, removed.ownerID, removed.index, removed.targetID, removed.targetIdx}),
              (std::tuple{int32_t(DrawActionRemove), std::string("student"), int32_t(kT0), std::string("teacher"),
                          int32_t(kT0)}));

    // Scrolls are sent, never stored: the document scroll carries 5 more, the web scroll none.
    const size_t count = r.a.manager->getObjectCount(kPage);
    // Each axis gets 5 added before truncation: 10.5 + 5 = 15.5 gives 15 and −2.5 + 5 = 2.5 gives
    // 2.
    r.a.manager->putDocumentScrollData(DrawModeDocumentScroll, kPage, {10.5, -2.5});
    auto scroll = KVRDocPacket::parse(r.a.sent.back());
    EXPECT_EQ(KVRScrollRecord::decode(scroll->record)->x, 15);
    EXPECT_EQ(KVRScrollRecord::decode(scroll->record)->y, 2);
    // The web scroll takes no content name and goes out under "htmlscroll".
    r.a.manager->putHTMLScrollData(DrawModeWebScroll, {10.5, 20});
    EXPECT_EQ(KVRDocPacket::parse(r.a.sent.back())->contentName, "htmlscroll");
    EXPECT_EQ(r.a.manager->getObjectCount(kPage), count);

    // Only the last path component of a pasted image travels.
    r.a.manager->putCaptureImageData(DrawModeImage, kPage, {3, 4}, "/tmp/caps/shot 1.png");
    // Directories are dropped; the space in the file name is kept.
    EXPECT_EQ(KVRImageRecord::decode(KVRDocPacket::parse(r.a.sent.back())->record)->filename, "shot 1.png");
}

TEST(KVRDrawObjectManager, NothingToActOnSendsNothing) {
    Room r;
    // With an empty room and no selection, none of these four calls sends a packet.
    r.a.manager->undo();
    r.a.manager->redo();
    r.a.manager->move(5, 5);  // no selection
    r.a.manager->removeEx();
    EXPECT_TRUE(r.a.sent.empty());

    // A selection whose content was cleared by a peer is gone: nothing is sent for it.
    rect(r.a, 0, 0, 10, 10);
    ASSERT_FALSE(r.a.manager->hitTestEx({5, 5}, {0, 0}).isEmpty());
    // The student's clear-all reaches the teacher and drops the selected rectangle from its list.
    r.b.manager->putClearAllData(DrawModeClearAll, kPage);
    const size_t sent = r.a.sent.size();
    r.a.manager->removeEx();
    r.a.manager->move(1, 1);
    EXPECT_EQ(r.a.sent.size(), sent);
    // The stale selection is cleared rather than kept.
    EXPECT_EQ(r.a.manager->selectedDrawObject(), nullptr);
}

TEST(KVRDrawObjectManager, CapsDropWithOneLinePerContent) {
    // The caps as this test relies on them: 3 objects per content, 5 across all contents, 12
    // points per stroke.
    Room r(KVRDrawObjectManager::Limits{3, 5, 12});
    // Each rectangle is drawn a second apart, so all five have distinct indices; the last two
    // exceed the per-content cap.
    for (int i = 0; i < 5; ++i, r.tick()) rect(r.a, i, i, 10, 10);
    EXPECT_EQ(r.b.manager->getObjectCount(kPage), 3u);
    r.a.manager->setCurrentDocFileName(kOther);
    for (int i = 0; i < 4; ++i, r.tick()) r.a.manager->putRectData(DrawModeRect, kOther, {0, 0, 5, 5});
    // With 3 already on kPage, only 2 of the 4 on kOther fit under the total of 5.
    EXPECT_EQ(r.b.manager->getObjectCount(kOther), 2u);  // 5 in all
    EXPECT_EQ(r.b.manager->objectCountInAll(), 5u);
    // At the total cap a record for a new content is dropped before any list is made for it.
    r.a.manager->putRectData(DrawModeRect, "third", {0, 0, 5, 5});  // over the cap in all: no list either
    EXPECT_EQ(r.b.manager->pageDrawInfoList().count("third"), 0u);

    // Points per stroke: the piece that would pass the cap is dropped, earlier ones stay.
    r.b.manager->putClearAllData(DrawModeClearAll, kOther);
    const int64_t idx = kT0 + 100;
    r.a.manager->putPenData(DrawModePen, kOther, std::vector<KVRPoint>(10, KVRPoint{1, 1}), idx, false);
    // 10 points are stored; 3 more would make 13, past the cap of 12, so this final piece is
    // dropped and the first stays whole.
    r.a.manager->putPenData(DrawModePen, kOther, std::vector<KVRPoint>(3, KVRPoint{2, 2}), idx, true);
    const auto* stroke = r.b.manager->getObject(kOther, 0)->object<KVRDrawObjectPoly>();
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(stroke->strokeData().size(), 10u);
}

TEST(KVRStrokeCollector, PiecesShareAPointAndTheLastCarriesTheMarker) {
    Room r;
    KVRStrokeCollector collector([&] { return r.now; });
    auto send = [&](const KVRStrokeCollector::Piece& piece) {
        // Each piece goes out as a pen record under the collector's current index.
        pen(r.a, collector.objectIdx(), piece.points, piece.last);
    };
    // A press and release without movement: the press point and the end marker.
    EXPECT_EQ(collector.begin({5, 5}), kT0 + 10);
    send(*collector.end());
    auto only = KVRStrokeRecord::decode(KVRDocPacket::parse(r.a.sent.back())->record);
    EXPECT_EQ(only->points, (std::vector<KVRPoint>{{5, 5}, {-11111, -11111}}));

    // 25 points after the press: pieces of 10 and 10, then the 8 left (one shared) and the marker.
    EXPECT_EQ(collector.begin({0, 0}), kT0 + 20);
    // The press point plus 25 added points make 26: the first piece holds points 0..9, the second
    // repeats 9 and adds 10..18, and end sends 18..25 plus the marker, 9 entries.
    for (int i = 1; i <= 25; ++i)
        if (auto piece = collector.add({double(i), double(i)})) send(*piece);
    send(*collector.end());
    std::vector<std::vector<KVRPoint>> pieces;
    // Starts at 1 to skip the first stroke's single packet.
    for (size_t i = 1; i < r.a.sent.size(); ++i)
        pieces.push_back(KVRStrokeRecord::decode(KVRDocPacket::parse(r.a.sent[i])->record)->points);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), 10u);
    EXPECT_EQ(pieces[1].size(), 10u);
    EXPECT_EQ(pieces[2].size(), 9u);
    EXPECT_EQ(pieces[1].front(), pieces[0].back());
    EXPECT_EQ(pieces[2].front(), pieces[1].back());
    EXPECT_EQ(pieces[2].back(), (KVRPoint{-11111, -11111}));
    // All pieces went to one object on the peer: 10 + 10 + 9 points.
    EXPECT_EQ(r.b.manager->getObject(kPage, 1)->object<KVRDrawObjectPoly>()->strokeData().size(), 29u);
    // A second end with no begin yields no piece.
    EXPECT_FALSE(collector.end().has_value());
}

TEST(KVRDocPacketRouting, ScrollIsHandedBackAndBadPacketsDropped) {
    Room r;
    auto scroll = KVRDocPacket::build("t", kPage, DrawModeDocumentScroll, KVRScrollRecord{15, 25}.encode());
    // A received document scroll is not stored; its position is returned with 5 added to each
    // axis, 15 and 25 becoming 20 and 30.
    EXPECT_EQ(KVRDocPacketRouting::drawByRemote(*r.a.manager, scroll), (KVRPoint{20, 30}));
    auto web = KVRDocPacket::build("t", "htmlscroll", DrawModeWebScroll, KVRScrollRecord{15, 25}.encode());
    EXPECT_FALSE(KVRDocPacketRouting::drawByRemote(*r.a.manager, web).has_value());
    EXPECT_TRUE(r.a.manager->pageDrawInfoList().empty());
    std::vector<uint8_t> garbage(400, 0xFF);
    // 400 bytes of 0xFF do not parse as a packet, so routing returns nothing and creates no list.
    EXPECT_FALSE(KVRDocPacketRouting::drawByRemote(*r.a.manager, garbage).has_value());
    EXPECT_TRUE(r.a.manager->pageDrawInfoList().empty());
}
