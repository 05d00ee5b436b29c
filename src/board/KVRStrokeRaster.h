#pragma once
// Pen strokes rasterised straight from their segments. A device pixel's coverage is how deep its centre
// lies inside the nearest segment's round-ended band, so joins and caps come out round and a stroke that
// crosses itself is painted once (a highlighter's half opacity does not double). QPainter's general
// stroker builds an outline with trigonometry at every join before it rasterises, several times the cost
// for the short, dense segments of handwriting that fill a board.
// A pixel's value depends only on the segments within reach of it, and positions are taken on a fixed
// sub-pixel grid, so painting a stroke into part of the view, or into a view moved by whole pixels, gives
// the same pixels there as painting it whole.
#include <QColor>
#include <QPolygonF>

class QPainter;

namespace KVRStrokeRaster {
// Half a pen up to this many device pixels is rasterised here; wider bands cost more per segment than
// the general stroker and are left to it.
constexpr double kMaxHalfWidth = 16;

// Paints `polygon` (the painter's logical coordinates) with a round pen of `width` logical units in
// `color` through the painter's clip and opacity. False when it cannot (the transform rotates or
// shears or scales unevenly, or the band is too wide): the caller strokes it instead.
bool paint(QPainter& painter, const QPolygonF& polygon, const QColor& color, double width);
}  // namespace KVRStrokeRaster
