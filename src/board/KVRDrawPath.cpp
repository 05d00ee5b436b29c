/*
 * Keeps painting within fixed limits and builds outline paths for the drawing kinds that have one.
 * The within helpers and isPaintable reject objects with any coordinate that is NaN or beyond
 * ±1e6, and lineWidth and fontPoints clamp stored sizes for painting only. bezierPathForDrawing
 * applies the same refusals as the renderer's prepare. It then builds a QPainterPath for
 * rectangles, ellipses, lines and pen strokes, with the offset added to every point.
 */
#include "board/KVRDrawPath.h"

#include <algorithm>
#include <cmath>

#include "board/KVRDrawMode.h"
#include "board/KVRDrawRecords.h"

namespace {
// fabs covers both signs, and infinity fails the test too.
bool within(double v) { return std::fabs(v) <= KVRPaintLimits::kMaxCoordinate; }  // false for NaN
bool within(const KVRPoint& p) { return within(p.x) && within(p.y); }
}  // namespace

double KVRPaintLimits::lineWidth(double stored) {
    // std::clamp would let NaN through, so NaN is mapped to the minimum first.
    if (std::isnan(stored)) return kMinLineWidth;
    return std::clamp(stored, kMinLineWidth, kMaxLineWidth);
}

double KVRPaintLimits::fontPoints(double stored) {
    if (std::isnan(stored)) return kMinFontPoints;
    return std::clamp(stored, kMinFontPoints, kMaxFontPoints);
}

bool KVRPaintLimits::isPaintable(const KVRDrawObjectBase& object) {
    const KVRDrawRect& r = object.getRect();
    // Right and bottom edges are tested as sums, so a huge width fails even when x is in range.
    if (!within(r.x) || !within(r.y) || !within(r.x + r.width) || !within(r.y + r.height)) return false;
    if (!within(object.getStartPoint()) || !within(object.getEndPoint())) return false;
    // Only stroke kinds are checked point by point.
    if (const auto* stroke = dynamic_cast<const KVRDrawObjectStroke*>(&object)) {
        for (const KVRPoint& p : stroke->strokeData())
            if (!KVRDrawWire::isStrokeEnd(p) && !within(p)) return false;
    }
    return true;
}

std::optional<QPainterPath> bezierPathForDrawing(const KVRDrawObject& object, QPointF offset) {
    const KVRDrawObjectBase* base = object.getObject();
    if (!base || object.drawMode() == DrawModeMove || !object.isShowObject()) return std::nullopt;
    if (!KVRPaintLimits::isPaintable(*base)) return std::nullopt;
    const KVRDrawRect& r = base->getRect();
    const QRectF rect(r.x + offset.x(), r.y + offset.y(), r.width, r.height);
    QPainterPath path;
    switch (object.drawMode()) {
        case DrawModeRect:
        case DrawModeRectFill:
            // A filled rectangle is a plain rectangle, while an outline gets corners rounded by
            // 1.0.
            if (base->isFill())
                path.addRect(rect);
            else
                path.addRoundedRect(rect, 1.0, 1.0);
            return path;
        case DrawModeCircle:
        case DrawModeCircleFill: path.addEllipse(rect); return path;
        case DrawModeLine:
            path.moveTo(QPointF(base->getStartPoint().x, base->getStartPoint().y) + offset);
            path.lineTo(QPointF(base->getEndPoint().x, base->getEndPoint().y) + offset);
            return path;
        case DrawModePen:
        case DrawModeHighlightPen: {
            const auto* poly = object.object<KVRDrawObjectPoly>();
            if (!poly) return std::nullopt;
            int drawn = 0;
            for (const KVRPoint& p : poly->strokeData()) {
                if (KVRDrawWire::isStrokeEnd(p)) continue;
                const QPointF q = QPointF(p.x, p.y) + offset;
                // The first real point starts the path and later ones extend it. Markers are
                // skipped, so the pieces join into one path.
                if (drawn++ == 0)
                    path.moveTo(q);
                else
                    path.lineTo(q);
            }
            if (drawn == 0) return std::nullopt;
            // A click without movement leaves one point: a very short segment lets the round cap show it as
            // a dot, so what can be selected can also be seen (the stroker drops a zero-length one).
            if (drawn == 1) path.lineTo(path.currentPosition() + QPointF(1e-3, 0));
            return path;
        }
        default: return std::nullopt;
    }
}
