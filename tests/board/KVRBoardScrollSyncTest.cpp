// Two boards' scroll positions joined by the doc packets one sends and the other routes, on a manual
// run loop: scrolls are sent once per turn of the loop, land 10 units beyond the sender, never echo.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "board/KVRBoardScrollSync.h"
#include "board/KVRDocPacketRouting.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "platform/synthetic/KVRManualRunLoop.h"

namespace {
struct Board {
    std::shared_ptr<KVRManualRunLoop> loop;
    KVRPoint origin;  // the clip view's top-left, page units
    bool control = true;
    int sent = 0;
    Board* peer = nullptr;
    std::shared_ptr<KVRDrawObjectManager> manager;
    std::unique_ptr<KVRBoardScrollSync> sync;

    explicit Board(std::shared_ptr<KVRManualRunLoop> l) : loop(std::move(l)) {
        manager = std::make_shared<KVRDrawObjectManager>(
            std::make_shared<KVRDrawingTool>(), [] { return std::string("u"); },
            [] { return std::chrono::system_clock::now(); },
            [this](std::span<const uint8_t> p) {
                ++sent;
                if (auto point = KVRDocPacketRouting::drawByRemote(*peer->manager, p)) peer->sync->receive(*point);
            });
        sync = std::make_unique<KVRBoardScrollSync>(
            loop, KVRBoardScrollSync::Hooks{
                      [this] { return control; }, [this] { return origin; },
                      [this](KVRPoint p) { manager->putDocumentScrollData(DrawModeDocumentScroll, "page", p); },
                      [this](KVRPoint p) { scrollLocally(p.x, p.y); }});
    }
    // As a scroll area does: every changed scroller reports at once.
    void scrollLocally(double x, double y) {
        if (x != origin.x) {
            origin.x = x;
            sync->scrolled();
        }
        if (y != origin.y) {
            origin.y = y;
            sync->scrolled();
        }
    }
};

struct Pair {
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    Board a{loop}, b{loop};
    Pair() {
        a.peer = &b;
        b.peer = &a;
    }
};
}  // namespace

TEST(KVRBoardScrollSync, DiagonalScrollIsOneRecordLandingTenBeyondWithoutEcho) {
    Pair p;
    p.a.scrollLocally(100, 200);
    EXPECT_EQ(p.a.sent, 0);  // not before the loop turns
    p.loop->runPending();
    p.loop->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(p.a.sent, 1);
    EXPECT_EQ(p.b.origin, (KVRPoint{110, 210}));
    p.loop->advance(std::chrono::milliseconds(10));
    EXPECT_EQ(p.b.sent, 0);
    EXPECT_EQ(p.a.sent, 1);
}

TEST(KVRBoardScrollSync, WithoutControlNothingIsSent) {
    Pair p;
    p.a.control = false;
    p.a.scrollLocally(30, 40);
    p.loop->advance(std::chrono::milliseconds(10));
    EXPECT_EQ(p.a.sent, 0);
    EXPECT_EQ(p.b.origin, (KVRPoint{0, 0}));
}

// A received scroll arriving while a local one waits does not swallow it, and later local scrolls
// still go out.
TEST(KVRBoardScrollSync, ReceivedScrollNeitherArmsNorSwallowsLocalOnes) {
    Pair p;
    p.b.scrollLocally(0, 50);
    p.b.sync->receive({300, 300});  // applied at once, while b's own scroll waits
    EXPECT_EQ(p.b.origin, (KVRPoint{300, 300}));
    p.loop->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(p.b.sent, 1);
    EXPECT_EQ(p.a.origin, (KVRPoint{310, 310}));  // b sent where it is now
    EXPECT_EQ(p.a.sent, 0);

    p.b.sync->receive({1, 1});
    p.loop->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(p.b.sent, 1);
    p.b.scrollLocally(7, 1);
    p.loop->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(p.b.sent, 2);
}
