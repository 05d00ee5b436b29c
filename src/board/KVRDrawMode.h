/*
 * Numbers the records a doc packet can carry and the board's tools, and classifies them.
 * makesObject picks the modes that decode into a stored drawing object; isStroke, isShape and
 * isAction sort them further.
 */
#pragma once
// What a doc packet carries, by its 16-bit draw mode; the board tools use the same numbers.
#include <cstdint>

// The values are sparse; any value not named here falls to the default case of each switch that
// reads it.
enum KVRDrawMode : int64_t {
    ToolPointer = 0,
    DrawModeImage = 1,
    DrawModeMark = 3,
    DrawModeLine = 4,
    DrawModeRect = 5,
    DrawModeRectFill = 7,
    DrawModeCircle = 8,
    DrawModeCircleFill = 9,
    DrawModePen = 11,
    DrawModeHighlightPen = 12,
    DrawModeEraserPen = 13,
    DrawModeEraserRect = 14,
    DrawModeClearAll = 15,
    DrawModeDocumentScroll = 16,
    DrawModeText = 18,
    DrawModeWebScroll = 23,
    DrawModeAction = 25,
    DrawModeRemove = 26,
    DrawModeMove = 27,
};

// The action field of an action record.
enum KVRDrawAction : int32_t {
    // Undo and redo travel in an action record, removals and moves in their own modes.
    DrawActionUndo = 1,
    DrawActionRedo = 2,
    DrawActionRemove = 3,
    DrawActionMove = 4,
};

namespace KVRDrawModes {
// Modes that decode into a stored object.
constexpr bool makesObject(int64_t mode) {
    switch (mode) {
        case DrawModeImage:
        case DrawModeMark:
        case DrawModeLine:
        case DrawModeRect:
        case DrawModeRectFill:
        case DrawModeCircle:
        case DrawModeCircleFill:
        case DrawModePen:
        case DrawModeHighlightPen:
        case DrawModeEraserPen:
        case DrawModeEraserRect:
        case DrawModeText:
        case DrawModeRemove:
        case DrawModeMove: return true;
        // Clear-all, both scrolls, the action record and the pointer make no object.
        default: return false;
    }
}
constexpr bool isStroke(int64_t mode) {
    // The eraser pen counts as a stroke, so it grows piece by piece like the pens.
    return mode == DrawModePen || mode == DrawModeHighlightPen || mode == DrawModeEraserPen;
}
constexpr bool isShape(int64_t mode) {
    // The eraser rectangle counts as a shape beside the outlines and fills.
    return mode == DrawModeLine || mode == DrawModeRect || mode == DrawModeRectFill || mode == DrawModeCircle ||
           mode == DrawModeCircleFill || mode == DrawModeEraserRect;
}
constexpr bool isAction(int64_t mode) {
    // Removal and move are both actions and object makers: they are stored and also act on others.
    return mode == DrawModeAction || mode == DrawModeRemove || mode == DrawModeMove;
}
}  // namespace KVRDrawModes
