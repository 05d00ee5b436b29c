#pragma once
// The outline of a drawing in board view coordinates, and the bounds that painting keeps to. The stored
// values stay as received; only what is painted is clamped, so every client still reports the same store.
#include <QPainterPath>
#include <optional>

#include "board/KVRDrawObject.h"

namespace KVRPaintLimits {
constexpr double kMinLineWidth = 1, kMaxLineWidth = 100;
constexpr double kMinFontPoints = 1, kMaxFontPoints = 400;
// Beyond this no page reaches; such a coordinate only makes the painter work for nothing.
constexpr double kMaxCoordinate = 1e6;

double lineWidth(double stored);
double fontPoints(double stored);
// Every coordinate the object paints from (stroke end markers aside) lies within ±kMaxCoordinate.
bool isPaintable(const KVRDrawObjectBase& object);
}  // namespace KVRPaintLimits

// The path to stroke or fill for lines, shapes and pen or highlighter strokes, with `offset` (the page
// origin in board view coordinates) added; nothing for the kinds painted otherwise (pictures, erasers,
// text), for move and removal records, for hidden objects and for objects out of bounds.
std::optional<QPainterPath> bezierPathForDrawing(const KVRDrawObject& object, QPointF offset);
