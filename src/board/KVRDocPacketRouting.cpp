/*
 * Parses a received doc packet and dispatches it on its draw mode to the object manager, returning
 * a point only for a document scroll. A refused parse is logged with its reason.
 */
#include "board/KVRDocPacketRouting.h"

#include "app/KVRLog.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawRecords.h"

namespace KVRDocPacketRouting {

std::optional<KVRPoint> drawByRemote(KVRDrawObjectManager& manager, std::span<const uint8_t> docPacket) {
    auto packet = KVRDocPacket::parse(docPacket);
    if (!packet) {
        KVRLog("Board: dropped a received doc packet: %s", packet.reason().c_str());
        return std::nullopt;
    }
    switch (packet->drawMode) {
        case DrawModeDocumentScroll: {
            auto s = KVRScrollRecord::decode(packet->record);
            // A scroll record that fails to decode is dropped without a log.
            if (!s) return std::nullopt;
            return KVRPoint{double(s->x) + 5, double(s->y) + 5};
        }
        case DrawModeAction:
        case DrawModeRemove:
        case DrawModeMove: manager.setAction(*packet); return std::nullopt;
        case DrawModeClearAll:
            // The content the packet names: a clear-all that crosses a page change must not wipe the new page.
            manager.removeContentObjects(packet->contentName);
            return std::nullopt;
        // Every other mode, web scrolls and unknown modes among them, goes to setPacket.
        default: manager.setPacket(*packet); return std::nullopt;
    }
}

}  // namespace KVRDocPacketRouting
