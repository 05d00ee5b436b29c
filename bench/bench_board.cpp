// The board's model: doc packet encode + decode per record kind, and the two lookups that walk a
// content's list (hit test, stroke continuation) at 10k and 50k objects. Painting is measured with the
// renderer, which lives outside the core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/KVRLog.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObject.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawRecords.h"

namespace {
const std::string kPage = "whiteboard_Page 001";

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
}  // namespace

BENCHMARK(BM_StrokePiece);
BENCHMARK(BM_Shape);
BENCHMARK(BM_Text258);
BENCHMARK(BM_HitTestMiss)->Arg(10000)->Arg(50000);
BENCHMARK(BM_ContinuationLookup)->Arg(10000)->Arg(50000);
BENCHMARK_MAIN();
