#pragma once
// Which document toolbar buttons are enabled, from the local participant's standing. Pure, so the
// toolbar and its test share one rule.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/KVRDrawMode.h"

namespace KVRDocumentToolbarStatus {
constexpr size_t kButtonCount = 15;
enum Tag : size_t {
    NewBoard = 0,
    OpenDocument = 1,
    Save = 2,
    Print = 3,
    Capture = 4,
    Undo = 5,
    Redo = 6,
    MoveObject = 7,
    Pen = 8,
    Text = 9,
    Figure = 10,
    Eraser = 11,
    Color = 12,
    LineWidth = 13,
    Zoom = 14,
};
using Enabled = std::array<bool, kButtonCount>;

struct Standing {
    bool monitor = false;
    bool drawPermission = false;
    bool ownerOrAdmin = false;  // the sub-room owner or an administrator
};

// Without drawing permission save, print and zoom keep what they had, so `current` is read.
inline Enabled controlStatus(const Enabled& current, const Standing& s) {
    Enabled out{};
    if (s.monitor) return out;
    if (s.drawPermission) {
        out.fill(true);
        if (!s.ownerOrAdmin) out[NewBoard] = out[OpenDocument] = out[Zoom] = false;
        return out;
    }
    out[Save] = current[Save];
    out[Print] = current[Print];
    out[Zoom] = current[Zoom];
    return out;
}
// The button that shows a tool as the active one: the pointer and the pens under the pen menu, shapes
// under the figure menu, erasers under the eraser menu.
inline std::optional<Tag> toolButton(int64_t tool) {
    switch (tool) {
        case ToolPointer:
        case DrawModePen:
        case DrawModeHighlightPen: return Pen;
        case DrawModeText: return Text;
        case DrawModeMove: return MoveObject;
        case DrawModeMark:
        case DrawModeLine:
        case DrawModeRect:
        case DrawModeRectFill:
        case DrawModeCircle:
        case DrawModeCircleFill: return Figure;
        case DrawModeEraserPen:
        case DrawModeEraserRect:
        case DrawModeRemove: return Eraser;
        default: return std::nullopt;
    }
}
}  // namespace KVRDocumentToolbarStatus
