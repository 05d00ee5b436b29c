// The board's model: doc packet encode + decode per record kind, the two lookups that walk a content's
// list (hit test, stroke continuation) at 10k and 50k objects, and a full repaint of 1k and 10k committed
// objects into a page-sized image at zoom 1 and 2; the board view's page switch to a cached 1600x2263
// page, up to its first painted frame (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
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
#include "platform/synthetic/KVRManualRunLoop.h"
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
// A committed board: pen strokes of 30 to 200 points (sent in pieces of 10), highlighter strokes, shapes
// and text boxes spread over the page, the same for every run.
std::vector<std::shared_ptr<KVRDrawObject>> committedObjects(int64_t count) {
    std::vector<std::shared_ptr<KVRDrawObject>> objects;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % bound);
    };
    for (int64_t i = 0; i < count; ++i) {
        auto o = std::make_shared<KVRDrawObject>();
        const auto index = static_cast<int32_t>(1700000000 + i);
        const int32_t x = next(780), y = next(1100);
        switch (i % 10) {
            case 0:
            case 1: {
                const uint16_t mode = i % 10 ? DrawModeRectFill : DrawModeCircle;
                o->setPacket(KVRDocPacket::build(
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
                o->setPacket(KVRDocPacket::build("t", kPage, DrawModeText, t.encode()));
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
                        p = {std::clamp(p.x + next(9) - 4, 0.0, 846.0), std::clamp(p.y + next(9) - 4, 0.0, 1163.0)};
                        piece.points.push_back(p);
                    }
                    auto packet = KVRDocPacket::build("t", kPage, mode, piece.encode());
                    if (done == 0)
                        o->setPacket(packet);
                    else
                        o->addpenPacket(*KVRDocPacket::parse(packet));
                }
            }
        }
        objects.push_back(std::move(o));
    }
    return objects;
}

// Everything repainted for one frame of the visible 846 by 1163 area; at zoom 2 the view shows the
// middle of the page.
void BM_PaintFull(benchmark::State& state) {
    const auto objects = committedObjects(state.range(0));
    const double factor = static_cast<double>(state.range(1)) / 10.0;
    QImage frame(846, 1163, QImage::Format_ARGB32_Premultiplied);
    KVRDrawObjectRenderer renderer;
    for (auto _ : state) {
        frame.fill(Qt::white);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(factor, factor);
        if (factor > 1) p.translate(-846.0 / 4, -1163.0 / 4);
        renderer.paintAll(p, objects, {0, 0});
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The view's path: the layer of page and committed drawings, kept between frames. Each frame here adds
// one stroke, which is painted onto the layer, and copies the layer into the frame.
void BM_PaintLayered(benchmark::State& state) {
    auto objects = committedObjects(state.range(0));
    const double factor = static_cast<double>(state.range(1)) / 10.0;
    const QPointF origin = factor > 1 ? QPointF(-846.0 / 2, -1163.0 / 2) : QPointF(0, 0);
    KVRDrawObjectRenderer renderer;
    KVRBoardLayerCache cache(renderer, nullptr);
    const KVRBoardLayerCache::View view{{846, 1163}, factor, origin};
    QImage frame(846, 1163, QImage::Format_ARGB32_Premultiplied);
    cache.layer(view, objects);
    const auto stroke = objects[5];
    for (auto _ : state) {
        objects.push_back(stroke);
        QPainter p(&frame);
        p.drawImage(0, 0, cache.layer(view, objects));
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

// One pen drag event on the board view's path: the cached layer copied into the visible area and the
// growing stroke's preview painted over it. The pieces sent meanwhile extend the committed stroke under
// the preview; the view rebuilds its layer only when the stroke ends.
void BM_DragRepaint(benchmark::State& state) {
    auto objects = committedObjects(state.range(0));
    const double factor = static_cast<double>(state.range(1)) / 10.0;
    const QSize visible(800, 600);
    KVRDrawObjectRenderer renderer;
    KVRBoardLayerCache cache(renderer, nullptr);
    const KVRBoardLayerCache::View view{visible, factor, QPointF(-100 * factor, -200 * factor)};
    QImage frame(visible, QImage::Format_ARGB32_Premultiplied);
    KVRDrawingTool tool;
    tool.setPenColor({0.1, 0.3, 0.8, 1});
    KVRBoardGestureController::Preview preview;
    preview.kind = KVRBoardGestureController::Preview::Kind::Stroke;
    preview.mode = DrawModePen;
    cache.layer(view, objects);  // built when the page was shown, before the drag
    int64_t event = 0;
    for (auto _ : state) {
        if (preview.path.size() > 400) preview.path.clear();
        preview.path.push_back({150.0 + double(preview.path.size() % 300), 250.0 + double(event % 40)});
        ++event;
        QPainter p(&frame);
        p.drawImage(0, 0, cache.layer(view, objects));
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-100 * factor, -200 * factor);
        p.scale(factor, factor);
        KVRBoardPreviewPainter::paint(p, preview, tool);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations());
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
    ->Args({1000, 20})
    ->Args({10000, 10})
    ->Args({10000, 20})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintLayered)->Args({1000, 10})->Args({10000, 10})->Args({10000, 20})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DragRepaint)
    ->Args({1000, 10})
    ->Args({1000, 20})
    ->Args({10000, 10})
    ->Args({10000, 20})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Text needs fonts and the page switch a widget, which need a platform; no display is used.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
