// The board's model: doc packet encode + decode per record kind, the two lookups that walk a content's
// list (hit test, stroke continuation) at 10k and 50k objects. Its painting on a 1600x2263 page of 1k
// and 10k committed objects at zoom 1 and 2, into a 1280x800 view: a full repaint (with its ratio to a
// bare QPainter loop over the same polylines), a remote stroke piece, an undo, a move, a removal and a
// 40 px scroll step up to the painted frame, a run of scroll steps as a wheel makes them, and a zoom
// change (the scaled frame, the sharp one from the background). The board view's page switch to a cached page, up to
// its first painted frame (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "board/KVRBoardGestureController.h"
#include "board/KVRBoardLayerCache.h"
#include "board/KVRBoardPaintList.h"
#include "board/KVRBoardPreviewPainter.h"
#include "board/KVRBoardShareFileInfo.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObject.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawObjectRenderer.h"
#include "board/KVRDrawRecords.h"
#include "board/KVRDrawingTool.h"
#include "board/ui/KVRBoardContainerView.h"
#include "board/ui/KVRBoradView.h"
#include "platform/synthetic/KVRWaitableRunLoop.h"
#include "room/KVRCurrentConferenceInfo.h"

namespace {
const std::string kPage = "whiteboard_Page 001";
const std::string kBoxText = "Board text wraps in its box";
const std::string kOwner = "t";

std::vector<uint8_t> piecePacket(int32_t index, const std::string& owner) {
    KVRStrokeRecord s{0xFF, owner, index, 2, {}};
    for (int i = 0; i < 10; ++i) s.points.push_back({double(10 * i), double(i % 2 ? 10 : 0)});
    return KVRDocPacket::build(owner, kPage, DrawModePen, s.encode());
}

std::vector<uint8_t> shapePacket(int32_t index) {
    return KVRDocPacket::build("t", kPage, DrawModeRect,
                               KVRShapeRecord{10, 10, 60, 40, 0xFF, 0xFF, 2, "teacher", index}.encode());
}

std::vector<uint8_t> textPacket() {
    KVRTextRecord t;
    t.ownerID = "teacher";
    t.index = 1700000000;
    t.font = KVRTextFont::make(12, "Arial");
    t.text = std::string(258, 'x');
    return KVRDocPacket::build("t", kPage, DrawModeText, t.encode());
}

void encodeDecode(benchmark::State& state, const std::vector<uint8_t>& packet) {
    for (auto _ : state) {
        auto parsed = KVRDocPacket::parse(packet);
        auto rebuilt = KVRDocPacket::build(parsed->senderID, parsed->contentName, parsed->drawMode, parsed->record);
        KVRDrawObject o;
        benchmark::DoNotOptimize(o.setPacket(rebuilt));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StrokePiece(benchmark::State& state) { encodeDecode(state, piecePacket(1700000010, "teacher")); }
void BM_Shape(benchmark::State& state) { encodeDecode(state, shapePacket(1700000000)); }
void BM_Text258(benchmark::State& state) { encodeDecode(state, textPacket()); }

std::unique_ptr<KVRDrawObjectManager> storeOf(int64_t objects) {
    KVRLogSettings::setEnabled(false);
    auto m = std::make_unique<KVRDrawObjectManager>(
        nullptr, [] { return std::string("teacher"); }, nullptr, nullptr,
        KVRDrawObjectManager::Limits{1000000, 1000000, 65536});
    m->setCurrentDocFileName(kPage);
    for (int64_t i = 1; i <= objects; ++i) m->setPacket(shapePacket(static_cast<int32_t>(i)));
    return m;
}

// A click where nothing lies walks the whole list.
void BM_HitTestMiss(benchmark::State& state) {
    auto m = storeOf(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(m->hitTestEx({500, 500}, {0, 0}));
    state.SetItemsProcessed(state.iterations());
}

// A piece whose index belongs to the newest object (of another kind, so it is dropped and the store
// does not grow): the lookup walks the whole list.
void BM_ContinuationLookup(benchmark::State& state) {
    auto m = storeOf(state.range(0));
    const auto piece = piecePacket(static_cast<int32_t>(state.range(0)), "teacher");
    for (auto _ : state) benchmark::DoNotOptimize(m->setPacket(piece));
    state.SetItemsProcessed(state.iterations());
}
// A committed board on a 1600 x 2263 document page: pen strokes of 30 to 200 points (sent in pieces of
// 10), highlighter strokes, shapes and text boxes spread over the page, the same for every run. Indexes
// run from kFirstIndex up, in list order.
constexpr int kPageWidth = 1600, kPageHeight = 2263;
constexpr int32_t kFirstIndex = 1700000000;

std::vector<std::vector<uint8_t>> committedPackets(int64_t count) {
    std::vector<std::vector<uint8_t>> packets;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % bound);
    };
    for (int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<int32_t>(kFirstIndex + i);
        const int32_t x = next(kPageWidth - 60), y = next(kPageHeight - 60);
        switch (i % 10) {
            case 0:
            case 1: {
                const uint16_t mode = i % 10 ? DrawModeRectFill : DrawModeCircle;
                packets.push_back(KVRDocPacket::build(
                    "t", kPage, mode,
                    KVRShapeRecord{x, y, x + 60, y + 40, 0xFF0000, 0xFF0000, 3, "t", index}.encode()));
                break;
            }
            case 2: {
                KVRTextRecord t;
                t.left = x, t.top = y, t.right = x + 160, t.bottom = y + 60;
                t.font = KVRTextFont::make(-16, "Arial");
                t.fontSize = 14, t.color = 0x00AA00, t.ownerID = kOwner, t.index = index;
                t.text = kBoxText;
                packets.push_back(KVRDocPacket::build("t", kPage, DrawModeText, t.encode()));
                break;
            }
            default: {
                const uint16_t mode = i % 10 == 3 ? DrawModeHighlightPen : DrawModePen;
                const int points = 30 + next(171);
                KVRPoint p{double(x), double(y)};
                for (int done = 0; done < points; done += 10) {
                    KVRStrokeRecord piece{
                        0x000000, "t", index, static_cast<uint16_t>(mode == DrawModePen ? 2 : 12), {}};
                    piece.points.push_back(p);
                    for (int k = 0; k < 9; ++k) {
                        p = {std::clamp(p.x + next(9) - 4, 0.0, double(kPageWidth)),
                             std::clamp(p.y + next(9) - 4, 0.0, double(kPageHeight))};
                        piece.points.push_back(p);
                    }
                    packets.push_back(KVRDocPacket::build("t", kPage, mode, piece.encode()));
                }
            }
        }
    }
    return packets;
}

QImage documentPage() {
    QImage page(kPageWidth, kPageHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    for (int line = 0; line < 70; ++line)
        for (int word = 0; word < 14; ++word)
            p.fillRect(120 + word * 96, 160 + line * 28, 40 + (line * 7 + word * 13) % 50, 14, QColor(30, 30, 30));
    return page;
}

// The board's painting as the view holds it: the store, its paint list and the cached layer of a visible
// area of 1280 x 800 device pixels, scrolled to the middle of the page.
struct PaintedBoard {
    explicit PaintedBoard(int64_t count, double factor, std::shared_ptr<KVRRunLoop> loop = nullptr)
        : manager(std::make_shared<KVRDrawObjectManager>(
              nullptr, [] { return std::string("t"); }, nullptr, nullptr,
              KVRDrawObjectManager::Limits{1000000, 1000000, 65536})),
          list(manager, renderer), cache(list, std::move(loop)) {
        KVRLogSettings::setEnabled(false);
        manager->setCurrentDocFileName(kPage);
        for (const auto& packet : committedPackets(count)) manager->setPacket(packet);
        list.show(kPage, {0, 0, kPageWidth + 25.0, kPageHeight + 25.0});
        cache.setPage({QSizeF(kPageWidth + 25, kPageHeight + 25), documentPage()});
        view = viewAt(factor);
        cache.layer(view);
    }
    static KVRBoardLayerCache::View viewAt(double factor) {
        return {{1280, 800}, factor, QPointF(-kPageWidth * factor / 2 + 640, -kPageHeight * factor / 2 + 400)};
    }
    void action(int32_t act, int32_t index, int32_t target = 0, int32_t dx = 0, int32_t dy = 0) {
        KVRActionRecord a;
        a.action = act, a.ownerID = "t", a.index = index, a.targetID = "t", a.targetIdx = target, a.dx = dx, a.dy = dy;
        const uint16_t mode = act == DrawActionMove     ? DrawModeMove
                              : act == DrawActionRemove ? DrawModeRemove
                                                        : DrawModeAction;
        manager->setAction(KVRDocPacket::build("t", kPage, mode, a.encode()));
    }
    // An object of the list that paints in the middle of the view.
    int32_t indexInView(int kind) const {
        const QPointF centre = (QPointF(640, 400) - view.origin) / view.factor;
        for (size_t i = 0; i < manager->getObjectCount(kPage); ++i) {
            const auto* o = manager->getObject(kPage, i);
            auto box = o->boundingBox();
            if (i % 10 == size_t(kind) && box && std::abs(box->x - centre.x()) < 150 &&
                std::abs(box->y - centre.y()) < 150)
                return static_cast<int32_t>(o->objectIdx());
        }
        return kFirstIndex + kind;
    }

    KVRDrawObjectRenderer renderer;
    std::shared_ptr<KVRDrawObjectManager> manager;
    KVRBoardPaintList list;
    KVRBoardLayerCache cache;
    KVRBoardLayerCache::View view;
};

// The same page painted from nothing, as after a page switch or clear-all, against a bare QPainter loop
// drawing the same strokes' polylines with the same pens: the ratio shows what is left above QPainter.
void BM_PaintFull(benchmark::State& state) {
    const double factor = static_cast<double>(state.range(1)) / 10.0;
    PaintedBoard board(state.range(0), factor);
    std::vector<std::pair<QPolygonF, QPen>> polylines;
    std::vector<double> opacity;
    for (size_t i = 0; i < board.manager->getObjectCount(kPage); ++i) {
        const auto* poly = board.manager->getObject(kPage, i)->object<KVRDrawObjectPoly>();
        if (!poly) continue;
        QPolygonF line;
        for (const KVRPoint& p : poly->strokeData()) line.append(QPointF(p.x, p.y));
        polylines.emplace_back(line, QPen(Qt::black, poly->getLineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        opacity.push_back(poly->isMask() ? 0.5 : 1);
    }
    QImage frame(board.view.size, QImage::Format_ARGB32_Premultiplied);
    double bare = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        frame.fill(Qt::white);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(board.view.origin);
        p.scale(factor, factor);
        for (size_t i = 0; i < polylines.size(); ++i) {
            p.setOpacity(opacity[i]);
            p.setPen(polylines[i].second);
            p.drawPolyline(polylines[i].first);
        }
        p.end();
        bare =
            std::min(bare, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        board.cache.invalidate();
        benchmark::DoNotOptimize(board.cache.layer(board.view).image->constBits());
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["bare_ms"] = bare;
    state.counters["ratio_to_bare"] = total / double(state.iterations()) / bare;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A change to the store, up to its painted frame.
enum class Change { StrokePiece, Undo, Move, Remove, Scroll };

void BM_Change(benchmark::State& state) {
    const auto change = static_cast<Change>(state.range(0));
    const double factor = static_cast<double>(state.range(1)) / 10.0;
    PaintedBoard board(10000, factor);
    // A pen stroke near the middle of the view (kind 5 is a pen stroke), a shape for moves.
    const int32_t pen = board.indexInView(5), shape = board.indexInView(1);
    int64_t n = 0;
    int32_t nextMove = 1800000000;
    KVRPoint last{kPageWidth / 2.0, kPageHeight / 2.0};
    std::vector<int32_t> removable;
    // Drawings in the view, removed one after the other.
    const QRectF shown = QRectF(QPointF(0, 0) - board.view.origin, QSizeF(board.view.size));
    for (size_t i = 0; i < board.manager->getObjectCount(kPage); ++i) {
        const auto* o = board.manager->getObject(kPage, i);
        const auto box = o->boundingBox();
        if (box && shown.contains(QPointF(box->x, box->y) * board.view.factor))
            removable.push_back(static_cast<int32_t>(o->objectIdx()));
    }
    for (auto _ : state) {
        switch (change) {
            case Change::StrokePiece: {
                // A remote lecturer's pen: a new piece of 10 points continuing the same stroke.
                KVRStrokeRecord piece{0x0000FF, "t", 1900000000, 3, {last}};
                for (int k = 0; k < 9; ++k) {
                    last = {last.x + ((n + k) % 7) - 3, last.y + ((n * 3 + k) % 5) - 2};
                    piece.points.push_back(last);
                }
                board.manager->setPacket(KVRDocPacket::build("t", kPage, DrawModePen, piece.encode()));
                break;
            }
            case Change::Undo:
                // Undo and redo in turn, of a stroke in the middle of the view.
                board.action(n % 2 ? DrawActionRedo : DrawActionUndo, pen);
                break;
            case Change::Move:
                board.action(DrawActionMove, nextMove++, shape, n % 2 ? -30 : 30, n % 2 ? -12 : 12);
                break;
            case Change::Remove:
                board.action(DrawActionRemove, removable[size_t(n) % removable.size()],
                             removable[size_t(n) % removable.size()]);
                break;
            case Change::Scroll: board.view.origin.ry() += n % 2 ? 40 : -40; break;
        }
        ++n;
        benchmark::DoNotOptimize(board.cache.layer(board.view).image->constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

// Scrolling on through the page as a wheel does, 40 px twenty times a second, 30 steps down and 30 back
// up: each step up to its painted frame, with the margin painted in the background between steps as in
// the running client. The worst step is what a person notices.
void BM_ScrollRun(benchmark::State& state) {
    auto loop = std::make_shared<KVRWaitableRunLoop>();
    PaintedBoard board(10000, static_cast<double>(state.range(0)) / 10.0, loop);
    double worst = 0;
    int64_t n = 0, slow = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        board.view.origin.ry() += (n++ / 30) % 2 ? 40 : -40;
        benchmark::DoNotOptimize(board.cache.layer(board.view).image->constBits());
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, took);
        slow += took > 16 ? 1 : 0;
        state.PauseTiming();
        const auto next = start + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < next)
            loop->waitAndRun(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()));
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
    state.counters["steps_over_16ms"] = double(slow);
}

// A zoom change between 100 % and 200 %: the scaled frame the main thread shows at once, and the time
// until the sharp layer rendered in the background is swapped in.
void BM_Zoom(benchmark::State& state) {
    auto loop = std::make_shared<KVRWaitableRunLoop>();
    PaintedBoard board(state.range(0), 1.0, loop);
    double scaledMs = 0, sharpMs = 0, worstScaled = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto view = PaintedBoard::viewAt(n++ % 2 ? 1.0 : 2.0);
        const auto start = std::chrono::steady_clock::now();
        board.cache.layer(view);
        const double scaled =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        while (!board.cache.isSharp()) loop->waitAndRun();
        board.cache.layer(view);
        scaledMs += scaled;
        worstScaled = std::max(worstScaled, scaled);
        sharpMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["scaled_ms"] = scaledMs / double(n);
    state.counters["scaled_worst_ms"] = worstScaled;
    state.counters["sharp_ms"] = sharpMs / double(n);
}

// A document page as the converter leaves it: white, with lines of dark "text" and a coloured figure,
// so the PNG decodes like a real page rather than a flat fill.
void writePage(const std::string& path, QColor figure) {
    QImage page(1600, 2263, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    for (int line = 0; line < 70; ++line)
        for (int word = 0; word < 14; ++word)
            p.fillRect(120 + word * 96, 160 + line * 28, 40 + (line * 7 + word * 13) % 50, 14, QColor(30, 30, 30));
    p.fillRect(300, 1200, 900, 600, figure);
    p.end();
    page.save(QString::fromStdString(path), "PNG");
}

std::shared_ptr<KVRBoardShareFileInfo> cachedPage(const std::string& file, const std::string& path) {
    auto parsed = KVRBoardShareFileInfo::fromRecord("o\x01slides.pdf\x01Page 001\x01" + file + "\x01" + "0\x01");
    auto content = std::make_shared<KVRBoardShareFileInfo>(*parsed);
    content->setLocalFilePath(path);
    return content;
}

// Switching the board to another page whose PNG is already cached: the container reads the picture,
// makes it current, lays the view out and scrolls to the top, and the view paints its first frame.
// Two pages alternate, so every run is a switch.
void BM_PageSwitch(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("kvr-bench-pages-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string a = (dir / "slides_1.png").string(), b = (dir / "slides_2.png").string();
    writePage(a, QColor(40, 150, 210));
    writePage(b, QColor(200, 60, 40));
    const std::shared_ptr<KVRBoardShareFileInfo> pages[] = {cachedPage("slides_1.png", a),
                                                            cachedPage("slides_2.png", b)};
    auto config = std::make_shared<KVRConfig>();
    config->setData("UID:t");
    KVRRoomObjects room;
    room.room.state = std::make_shared<KVRCurrentConferenceInfo>(config, nullptr, nullptr);
    room.drawingTool = std::make_shared<KVRDrawingTool>();
    room.drawObjectManager = std::make_shared<KVRDrawObjectManager>(
        room.drawingTool, [] { return std::string("t"); }, [] { return std::chrono::system_clock::now(); },
        [](std::span<const uint8_t>) {});
    {
        // The conference layout's board area at 1024x768.
        KVRBoardContainerView container(room, std::make_shared<KVRManualRunLoop>());
        container.resize(797, 705);
        container.show();
        QCoreApplication::processEvents();
        size_t i = 0;
        for (auto _ : state) {
            if (!container.showContent(pages[i++ % 2])) {
                state.SkipWithError("the cached page did not load");
                break;
            }
            container.boardView()->repaint();
        }
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations());
}
}  // namespace

BENCHMARK(BM_PageSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokePiece);
BENCHMARK(BM_Shape);
BENCHMARK(BM_Text258);
BENCHMARK(BM_HitTestMiss)->Arg(10000)->Arg(50000);
BENCHMARK(BM_ContinuationLookup)->Arg(10000)->Arg(50000);
BENCHMARK(BM_PaintFull)
    ->Args({1000, 10})
    ->Args({10000, 10})
    ->Args({10000, 20})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Change)
    ->ArgNames({"change", "zoom"})
    ->ArgsProduct({{int(Change::StrokePiece), int(Change::Undo), int(Change::Move), int(Change::Remove),
                    int(Change::Scroll)},
                   {10, 20}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollRun)->ArgName("zoom")->Arg(10)->Arg(20)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoom)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

int main(int argc, char** argv) {
    // Text needs fonts and the page switch a widget, which need a platform; no display is used.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (std::ifstream load("/proc/loadavg"); load) {
        std::string text;
        std::getline(load, text);
        benchmark::AddCustomContext("load average", text);
        std::printf("load average at start: %s\n", text.c_str());
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (std::ifstream load("/proc/loadavg"); load) {
        std::string text;
        std::getline(load, text);
        std::printf("load average at the end: %s\n", text.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
