/*
 * Draws the live preview of the gesture in progress, chosen by the preview's kind and draw mode.
 * It uses the tool's colour and width, and draws rectangles for the eraser and the highlight.
 */
#include "board/KVRBoardPreviewPainter.h"

#include <QPainter>
#include <QPainterPath>

#include "board/KVRDrawMode.h"
#include "board/KVRDrawingTool.h"

namespace {
constexpr double kEraserSide = 10;  // as an eraser stroke paints its points

QColor toQColor(const KVRColor& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}
}  // namespace

namespace KVRBoardPreviewPainter {
void paint(QPainter& p, const KVRBoardGestureController::Preview& pv, const KVRDrawingTool& tool) {
    using Kind = KVRBoardGestureController::Preview::Kind;
    // Round caps and joins make the preview line ends and corners round.
    QPen pen(toQColor(tool.getPenColor()), double(tool.getLineWidth()), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPointF a(pv.start.x, pv.start.y), b(pv.end.x, pv.end.y);
    switch (pv.kind) {
        case Kind::Stroke:
            // The eraser preview shows only the squares not yet sent. Each is white and
            // kEraserSide page units wide, with its top-left corner at the point.
            if (pv.mode == DrawModeEraserPen) {
                for (const auto& q : pv.pending) p.fillRect(QRectF(q.x, q.y, kEraserSide, kEraserSide), Qt::white);
                return;
            }
            // A highlighter previews at half opacity; the opacity is set back to 1 after the
            // stroke so later painting is not faded.
            if (pv.mode == DrawModeHighlightPen) p.setOpacity(0.5);
            {
                // Expects a path with at least one point; the path starts there and passes through
                // every point.
                QPainterPath path(QPointF(pv.path.front().x, pv.path.front().y));
                for (const auto& q : pv.path) path.lineTo(q.x, q.y);
                p.strokePath(path, pen);
            }
            p.setOpacity(1);
            return;
        case Kind::Line:
            p.setPen(pen);
            p.drawLine(a, b);
            return;
        case Kind::Shape: {
            // Normalising keeps the size positive whichever way the drag went, up-left included.
            const QRectF r = QRectF(a, b).normalized();
            // The rectangular eraser shows its area whitened, outlined with a 1-unit black pen so
            // it stays visible on white.
            if (pv.mode == DrawModeEraserRect) {
                p.fillRect(r, Qt::white);
                p.setPen(QPen(Qt::black, 1));
                p.drawRect(r);
                return;
            }
            p.setPen(pen);
            // Filled modes fill with the pen's own colour.
            if (pv.mode == DrawModeRectFill || pv.mode == DrawModeCircleFill) p.setBrush(pen.color());
            if (pv.mode == DrawModeCircle || pv.mode == DrawModeCircleFill)
                p.drawEllipse(r);
            else
                p.drawRoundedRect(r, 1, 1);
            return;
        }
        case Kind::Highlight: {
            // An empty highlight rectangle draws nothing.
            if (pv.highlight.isEmpty()) return;
            p.setPen(QPen(QColor(40, 120, 220), 1.5, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(pv.highlight.x, pv.highlight.y, pv.highlight.width, pv.highlight.height));
            return;
        }
        // Other kinds have no preview.
        default: return;
    }
}
}  // namespace KVRBoardPreviewPainter
