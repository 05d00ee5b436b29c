#pragma once
// Where a received doc packet goes, by its draw mode: a document scroll is handed back to the caller (the
// view scrolls), undo, redo, moves and removals are actions, a clear-all drops the drawings of the content
// the packet names, and everything else is a drawing record.
#include <cstdint>
#include <optional>
#include <span>

#include "app/KVRPoint.h"

class KVRDrawObjectManager;

namespace KVRDocPacketRouting {
// Main thread, packets in arrival order. For a document scroll, the point to bring to the top-left of
// the visible area: the received values plus 5 each, as every peer scrolls. Malformed packets are
// logged and dropped.
std::optional<KVRPoint> drawByRemote(KVRDrawObjectManager& manager, std::span<const uint8_t> docPacket);
}  // namespace KVRDocPacketRouting
