// The board's cached layer against a full repaint: on a page of many overlapping drawings of every kind,
// after appends, stroke pieces, undo, redo, moves, removals, clear-all, scrolls, resizes and zoom changes
// (at once and in the background), every pixel must equal painting the whole page from the store afresh.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <map>

#include "board/KVRBoardImageSource.h"
#include "board/KVRBoardLayerCache.h"
#include "board/KVRBoardPaintList.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawObjectRenderer.h"
#include "board/KVRDrawRecords.h"
#include "platform/synthetic/KVRWaitableRunLoop.h"
#include "support/KVRBoardImages.h"

namespace {
const std::string kPage = "slides_1.png";
const KVRPoint kMarker{-11111, -11111};
constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00AA00;

using Images = kvrtest::BoardImages;

// A page image whose every pixel tells where it came from, so erasers show the right part of it.
QImage gradientPage(int w, int h) {
    QImage page(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) page.setPixel(x, y, qRgb(x % 256, y % 256, 90));
    return page;
}

// Empty when equal, else how many pixels differ and where. A layer moved by a scroll was rasterised at
// another translation, and the stroker's floating point then lands an edge a 64th of a pixel apart
// now and then: `shade` allows that much (one step of a channel) on such pixels, no more.
std::string difference(const QImage& a, const QImage& b, int shade = 0) {
    if (a.size() != b.size()) return "sizes differ";
    int count = 0;
    QRect where;
    QRgb first[2] = {0, 0};
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                std::abs(qRed(p) - qRed(q)) > shade || std::abs(qGreen(p) - qGreen(q)) > shade ||
                std::abs(qBlue(p) - qBlue(q)) > shade || qAlpha(p) != qAlpha(q)) {
                if (count++ == 0) first[0] = a.pixel(x, y), first[1] = b.pixel(x, y);
                where |= QRect(x, y, 1, 1);
            }
    if (count == 0) return {};
    char colours[64];
    std::snprintf(colours, sizeof colours, " (first %08x, not %08x)", first[0], first[1]);
    return std::to_string(count) + " pixels differ within (" + std::to_string(where.x()) + ", " +
           std::to_string(where.y()) + ") " + std::to_string(where.width()) + " x " + std::to_string(where.height()) +
           colours;
}

struct Board {
    explicit Board(std::shared_ptr<KVRRunLoop> loop = nullptr, bool document = true)
        : manager(std::make_shared<KVRDrawObjectManager>(
              nullptr, [] { return std::string("ab"); }, nullptr, nullptr)),
          renderer(&images), list(manager, renderer), cache(list, std::move(loop)) {
        if (document) images.page = gradientPage(300, 400);
        images.pictures["pic.png"] = QImage(40, 30, QImage::Format_ARGB32_Premultiplied);
        images.pictures["pic.png"].fill(QColor(20, 200, 120));
        manager->setCurrentDocFileName(kPage);
        list.show(kPage, {0, 0, 325, 425});
        cache.setPage({QSizeF(325, 425), images.page});
    }

    void apply(uint16_t mode, const std::vector<uint8_t>& record) {
        const auto packet = KVRDocPacket::build("ab", kPage, mode, record);
        if (KVRDrawModes::isAction(mode))
            manager->setAction(packet);
        else
            manager->setPacket(packet);
    }
    void stroke(uint16_t mode, int32_t index, std::vector<KVRPoint> points, uint32_t color = kRed, uint16_t width = 3) {
        apply(mode, KVRStrokeRecord{color, "ab", index, width, std::move(points)}.encode());
    }
    void shape(uint16_t mode, int32_t index, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color = kBlue,
               int32_t width = 4) {
        apply(mode, KVRShapeRecord{l, t, r, b, color, color, width, "ab", index}.encode());
    }
    void action(int32_t action, int32_t index, int32_t target = 0, int32_t dx = 0, int32_t dy = 0) {
        KVRActionRecord a;
        a.action = action;
        a.ownerID = "ab";
        a.index = index;
        a.targetID = "ab";
        a.targetIdx = target;
        a.dx = dx;
        a.dy = dy;
        apply(action == DrawActionMove     ? DrawModeMove
              : action == DrawActionRemove ? DrawModeRemove
                                           : DrawModeAction,
              a.encode());
    }

    // Every object of the store painted afresh, independently of the paint list, at the geometry the
    // layer paints at, and the part the view shows.
    QImage full(const KVRBoardLayerCache::View& view, const KVRBoardLayerCache::Frame& frame) const {
        KVRDrawObjectRenderer::Items items;
        for (size_t i = 0; i < manager->getObjectCount(kPage); ++i)
            items.push_back(renderer.prepare(*manager->getObject(kPage, i)));
        const KVRBoardLayerCache::View at = cache.imageView();
        EXPECT_EQ(at.origin - QPointF(frame.source.topLeft()), view.origin);
        QImage image(at.size, QImage::Format_ARGB32_Premultiplied);
        KVRBoardLayerCache::paintArea(image, at, cache.page(), items, QRegion(frame.source));
        return image.copy(frame.source);
    }
    QImage full(const KVRBoardLayerCache::View& view) { return full(view, cache.layer(view)); }
    std::string difference(const KVRBoardLayerCache::View& view, int shade = 0) {
        const auto frame = cache.layer(view);
        return ::difference(frame.copy(), full(view, frame), shade);
    }

    Images images;
    std::shared_ptr<KVRDrawObjectManager> manager;
    KVRDrawObjectRenderer renderer;
    KVRBoardPaintList list;
    KVRBoardLayerCache cache;
};

// Many overlapping drawings of every kind over a 325 × 425 drawing area, indexes from 100 up.
void fillPage(Board& b) {
    uint32_t seed = 7;
    auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % uint32_t(bound));
    };
    for (int32_t i = 0; i < 120; ++i) {
        const int32_t index = 100 + i, x = next(280), y = next(380);
        switch (i % 12) {
            case 0: b.shape(DrawModeRect, index, x, y, x + 40, y + 30); break;
            case 1: b.shape(DrawModeRectFill, index, x, y, x + 25, y + 20, kGreen); break;
            case 2: b.shape(DrawModeCircle, index, x, y, x + 35, y + 45, kRed, 2); break;
            case 3: b.shape(DrawModeCircleFill, index, x, y, x + 30, y + 20, kBlue, 1); break;
            case 4: b.shape(DrawModeLine, index, x, y, x + 60, y - 20, kRed, 6); break;
            case 5: b.shape(DrawModeEraserRect, index, x, y, x + 20, y + 15); break;
            case 6: {
                KVRTextRecord t;
                t.left = x, t.top = y, t.right = x + 70, t.bottom = y + 30;
                t.font = KVRTextFont::make(-12, "Arial");
                t.fontSize = 11, t.color = kBlue, t.ownerID = "ab", t.index = index;
                t.text = "Wrapped board text over others";
                b.apply(DrawModeText, t.encode());
                break;
            }
            case 7: b.apply(DrawModeImage, KVRImageRecord{x, y, "ab", index, "pic.png"}.encode()); break;
            case 8: b.apply(DrawModeMark, KVRMarkRecord{x, y, "ab", index}.encode()); break;
            case 9: b.stroke(DrawModeEraserPen, index, {{double(x), double(y)}, {double(x + 8), double(y + 5)}}); break;
            default: {
                std::vector<KVRPoint> points;
                KVRPoint p{double(x), double(y)};
                for (int k = 0; k < 12; ++k) {
                    points.push_back(p);
                    p = {p.x + next(21) - 10, p.y + next(21) - 10};
                }
                b.stroke(i % 12 == 10 ? DrawModeHighlightPen : DrawModePen, index, points, i % 3 ? kRed : kBlue,
                         static_cast<uint16_t>(i % 12 == 10 ? 12 : 3));
            }
        }
    }
}

#define EXPECT_LAYER_EQ(board, view, step) EXPECT_EQ((board).difference(view), "") << "after " << (step)
// Moved pixels: within one shade.
#define EXPECT_MOVED_LAYER_EQ(board, view, step) EXPECT_EQ((board).difference(view, 1), "") << "after " << (step)
}  // namespace

TEST(KVRBoardLayerCache, FollowsEveryChangeToTheStorePixelForPixel) {
    for (bool document : {true, false}) {
        Board b(nullptr, document);
        const KVRBoardLayerCache::View view{{260, 300}, 1.5, {-20.5, -35.25}};
        EXPECT_LAYER_EQ(b, view, "an empty page");
        fillPage(b);
        EXPECT_LAYER_EQ(b, view, "drawings appended");

        // A stroke growing piece by piece over the others, then a piece in another colour and width.
        b.stroke(DrawModeHighlightPen, 900, {{40, 40}, {80, 60}, {120, 50}}, kBlue, 10);
        EXPECT_LAYER_EQ(b, view, "a stroke's first piece");
        b.stroke(DrawModeHighlightPen, 900, {{120, 50}, {150, 100}, {90, 110}, {60, 45}});
        EXPECT_LAYER_EQ(b, view, "a piece crossing its own stroke");
        b.stroke(DrawModeHighlightPen, 900, {{60, 45}, {40, 150}, kMarker}, kRed, 4);
        EXPECT_LAYER_EQ(b, view, "a last piece of another colour");
        b.stroke(DrawModeEraserPen, 109, {{30, 300}, {40, 310}, kMarker});
        EXPECT_LAYER_EQ(b, view, "an eraser stroke continued");

        b.action(DrawActionUndo, 900);
        EXPECT_LAYER_EQ(b, view, "undo");
        b.action(DrawActionUndo, 118);
        b.action(DrawActionUndo, 106);
        EXPECT_LAYER_EQ(b, view, "two undos in one frame");
        b.action(DrawActionRedo, 900);
        EXPECT_LAYER_EQ(b, view, "redo");
        b.action(DrawActionMove, 901, 104, 60, -45);
        EXPECT_LAYER_EQ(b, view, "a move");
        b.action(DrawActionUndo, 901);
        EXPECT_LAYER_EQ(b, view, "the move undone");
        b.action(DrawActionRemove, 111, 111);
        b.shape(DrawModeRect, 902, 10, 10, 200, 200, kRed, 2);  // appended in the same frame as a removal
        EXPECT_LAYER_EQ(b, view, "a removal and an append");
        // A burst between two frames: new strokes begun and continued, an older one continued, a shape.
        b.stroke(DrawModePen, 905, {{50, 200}, {90, 230}}, kBlue, 5);
        b.stroke(DrawModeHighlightPen, 906, {{40, 210}, {120, 215}}, kGreen, 12);
        b.stroke(DrawModePen, 905, {{90, 230}, {130, 190}});
        b.stroke(DrawModeHighlightPen, 900, {{40, 150}, {70, 220}});
        b.shape(DrawModeRectFill, 907, 60, 190, 100, 240, kRed, 1);
        b.stroke(DrawModeHighlightPen, 906, {{120, 215}, {60, 260}});
        EXPECT_LAYER_EQ(b, view, "a burst of records in one frame");

        for (const QPoint scroll : {QPoint(0, -40), QPoint(-40, 0), QPoint(13, 27), QPoint(-300, 0)}) {
            const KVRBoardLayerCache::View moved{view.size, view.factor, view.origin + QPointF(scroll)};
            EXPECT_MOVED_LAYER_EQ(b, moved,
                                  "a scroll by " + std::to_string(scroll.x()) + "," + std::to_string(scroll.y()));
        }
        const KVRBoardLayerCache::View wider{{330, 280}, view.factor, view.origin + QPointF(-3, 9)};
        EXPECT_MOVED_LAYER_EQ(b, wider, "a resize");
        const KVRBoardLayerCache::View zoomed{{330, 280}, 0.75, {4.5, 2}};
        EXPECT_LAYER_EQ(b, zoomed, "a zoom rendered at once");
        b.stroke(DrawModePen, 903, {{20, 20}, {60, 70}});
        b.stroke(DrawModePen, 903, {{60, 70}, {100, 20}});
        EXPECT_LAYER_EQ(b, zoomed, "a stroke at the new zoom");

        b.manager->removeContentObjects(kPage);
        EXPECT_LAYER_EQ(b, zoomed, "clear-all");
        b.stroke(DrawModePen, 904, {{20, 20}, {60, 70}});
        EXPECT_LAYER_EQ(b, zoomed, "a stroke after clear-all");
    }
}

// What a frame painted, as the board's trace reports it: the page once, then only what changes touch.
TEST(KVRBoardLayerCache, TellsWhatEachFramePainted) {
    Board b;
    fillPage(b);
    const KVRBoardLayerCache::View view{{260, 300}, 1.0, {0, 0}};
    const auto work = [&] {
        b.cache.layer(view);
        return std::make_pair(b.cache.lastWork().drawings, b.cache.lastWork().whole);
    };
    // The first frame paints what meets the view; the margin around it waits.
    const size_t inView = b.list.itemsIn(KVRDrawRect{-1, -1, 262, 302}).size();
    EXPECT_GT(inView, 50u);
    EXPECT_LT(inView, 120u);
    // (Painted in two halves at once, a drawing across both counts twice.)
    const auto [first, whole] = work();
    EXPECT_TRUE(whole);
    EXPECT_GE(first, inView);
    EXPECT_LT(first, 120u);
    EXPECT_EQ(work(), std::make_pair(size_t(0), false)) << "a frame without a change paints nothing";
    const KVRBoardLayerCache::View down{view.size, view.factor, view.origin + QPointF(0, -40)};
    b.cache.layer(down);
    EXPECT_GT(b.cache.lastWork().drawings, 0u) << "a scroll paints the strip it reveals";
    b.cache.layer(view);
    EXPECT_EQ(b.cache.lastWork().drawings, 0u) << "scrolled back: what was painted is kept";
    b.cache.layer(down);
    EXPECT_EQ(b.cache.lastWork().drawings, 0u) << "and forth again";
    b.stroke(DrawModePen, 900, {{240, 20}, {250, 25}});
    EXPECT_EQ(work(), std::make_pair(size_t(1), false)) << "a new stroke is painted on top";
    b.stroke(DrawModePen, 900, {{250, 25}, {255, 30}});
    const auto [drawings, again] = work();
    EXPECT_FALSE(again);
    EXPECT_GE(drawings, 1u);
    EXPECT_LT(drawings, 20u) << "a piece repaints the drawings around it";
    b.manager->removeContentObjects(kPage);
    EXPECT_EQ(work(), std::make_pair(size_t(0), true));
}

TEST(KVRBoardLayerCache, ZoomShowsTheOldLayerScaledThenTheSharpOne) {
    auto loop = std::make_shared<KVRWaitableRunLoop>();
    Board b(loop);
    fillPage(b);
    const KVRBoardLayerCache::View view{{240, 240}, 1.0, {-10, -10}};
    EXPECT_LAYER_EQ(b, view, "the first frame");

    const KVRBoardLayerCache::View zoomed{{240, 240}, 2.0, {-50, -80}};
    const QImage scaled = b.cache.layer(zoomed).copy();
    EXPECT_FALSE(b.cache.isSharp());
    EXPECT_NE(scaled, b.full(zoomed));  // a stand-in, not the sharp layer
    // Changes while the render runs show at once and are kept on the sharp layer.
    b.stroke(DrawModePen, 905, {{60, 60}, {90, 90}, {120, 60}}, kBlue, 5);
    b.action(DrawActionUndo, 110);
    b.cache.layer(zoomed);
    while (!b.cache.isSharp()) ASSERT_TRUE(loop->waitAndRun());
    EXPECT_LAYER_EQ(b, zoomed, "the background render");

    // A newer zoom cancels the older: only its result is ever shown.
    const KVRBoardLayerCache::View z3{{240, 240}, 3.0, {-100, -100}};
    const KVRBoardLayerCache::View z05{{240, 240}, 0.5, {0, 0}};
    b.cache.layer(z3);
    b.cache.layer(z05);
    const KVRBoardLayerCache::View z05scrolled{{240, 240}, 0.5, {0, -20}};
    b.cache.layer(z05scrolled);  // scrolled while the render runs
    while (!b.cache.isSharp()) ASSERT_TRUE(loop->waitAndRun());
    EXPECT_MOVED_LAYER_EQ(b, z05scrolled, "the newest zoom, scrolled");
}

// With a main loop the margin around the view is painted in the background, changes made meanwhile
// included: a scroll into it then paints nothing and shows what a fresh paint shows.
TEST(KVRBoardLayerCache, TheMarginPaintedInTheBackgroundIsShownByAScroll) {
    auto loop = std::make_shared<KVRWaitableRunLoop>();
    Board b(loop);
    fillPage(b);
    const KVRBoardLayerCache::View view{{200, 180}, 1.25, {-30.5, -60}};
    EXPECT_LAYER_EQ(b, view, "the first frame");
    // While the margin renders: a stroke across the view's edge, an undo, a move out of the view.
    b.stroke(DrawModeHighlightPen, 950, {{20, 20}, {300, 240}, {60, 330}}, kGreen, 12);
    b.action(DrawActionUndo, 104);
    b.action(DrawActionMove, 951, 101, 200, 150);
    EXPECT_LAYER_EQ(b, view, "changes while the margin renders");
    while (loop->waitAndRun(std::chrono::milliseconds(500))) b.cache.layer(view);
    for (const QPoint scroll : {QPoint(0, -50), QPoint(-55, 0), QPoint(40, 45)}) {
        const KVRBoardLayerCache::View moved{view.size, view.factor, view.origin + QPointF(scroll)};
        EXPECT_LAYER_EQ(b, moved, "a scroll by " + std::to_string(scroll.x()) + "," + std::to_string(scroll.y()));
        EXPECT_EQ(b.cache.lastWork().drawings, 0u) << "the margin was painted already";
    }
}
