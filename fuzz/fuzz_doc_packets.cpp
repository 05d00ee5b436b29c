// Doc packets arrive on the relay's board-data channel from anyone in the sub-room. Each input is one
// packet: routed as a received one, applied again directly as a drawing and as an action, against a
// fresh store that already holds every kind (so runs do not depend on each other); then a hit test, an
// undo, a redo and the bot's board report run over what came of it. Inputs are copied to buffers of
// their exact size so any over-read shows under ASan.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/KVRLog.h"
#include "board/KVRBoardReport.h"
#include "board/KVRDocPacketRouting.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"

namespace {
const std::string kPage = "whiteboard_Page 001";

struct Rig {
    std::shared_ptr<KVRDrawingTool> tool = std::make_shared<KVRDrawingTool>();
    std::unique_ptr<KVRDrawObjectManager> manager;

    Rig() {
        manager = std::make_unique<KVRDrawObjectManager>(
            tool, [] { return std::string("fuzz"); },
            [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); }, nullptr,
            // Caps just above what fill() stores, so inputs reach the dropping paths too.
            KVRDrawObjectManager::Limits{20, 24, 8});
        manager->setCurrentDocFileName(kPage);
        fill();
    }
    void fill() {
        auto& m = *manager;
        m.putLineData(DrawModeLine, kPage, {200, 50, 100, 150});
        for (int64_t mode : {DrawModeRect, DrawModeRectFill, DrawModeCircle, DrawModeCircleFill, DrawModeEraserRect})
            m.putRectData(mode, kPage, {10, 10, 60, 40});
        for (int64_t mode : {DrawModePen, DrawModeHighlightPen, DrawModeEraserPen}) {
            m.putPenData(mode, kPage, {{1, 1}, {5, 9}}, 1700000000 + mode * 10, false);
            m.putPenData(mode, kPage, {{5, 9}, {20, 4}}, 1700000000 + mode * 10, true);
        }
        m.putTextData(DrawModeText, kPage, {5, 5, 105, 35}, "Arial", 12, {0, 0, 1, 1}, "text");
        m.putCaptureImageData(DrawModeImage, kPage, {30, 30}, "cap.png");
        m.putMarkData(DrawModeMark, kPage, {40, 40});
        m.hitTestEx({150, 100}, {0, 0});
        m.move(3, 4);
        m.hitTestEx({20, 20}, {0, 0});
        m.removeEx();
        m.undo();
        m.redo();
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (KVRLogSettings::setEnabled(false), true);
    (void)quiet;
    Rig rig;
    std::vector<uint8_t> exact(data, data + size);
    auto& m = *rig.manager;
    KVRDocPacketRouting::drawByRemote(m, exact);
    m.setPacket(exact);
    m.setAction(exact);
    if (!m.hitTestEx({25, 25}, {0, 0}).isEmpty() && (size & 1)) m.move(-2, 7);
    m.undo();
    m.redo();
    (void)kvr::reportText(KVRBoardReport::report(m));
    return 0;
}
