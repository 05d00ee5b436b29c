#include "board/KVRBoardPaintItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "board/KVRStrokeRaster.h"

namespace {
// The page image lies at (10, 10) in page coordinates, so page point p is its pixel p − (10, 10).
constexpr double kPageImageOrigin = 10;
}  // namespace

bool KVRBoardPaintItem::sameStyle(const KVRBoardPaintItem& other) const {
    return kind_ == other.kind_ && pen_ == other.pen_ && opacity_ == other.opacity_;
}

void KVRBoardPaintItem::paint(QPainter& p, const QImage* page, bool onMainThread, const QRectF* area) const {
    switch (kind_) {
        case Kind::Nothing: return;
        case Kind::FilledRect: p.fillRect(rect_, fill_); return;
        case Kind::Rect:
        case Kind::Ellipse:
        case Kind::Line:
        case Kind::Polyline: {
            // Only what the previous item left differently is set again: state changes cost.
            if (p.opacity() != opacity_) p.setOpacity(opacity_);
            p.setPen(pen_);
            if (filled_)
                p.setBrush(fill_);
            else
                p.setBrush(Qt::NoBrush);
            if (kind_ == Kind::Rect)
                p.drawRoundedRect(rect_, 1.0, 1.0);
            else if (kind_ == Kind::Ellipse)
                p.drawEllipse(rect_);
            else if (kind_ == Kind::Line)
                p.drawLine(line_);
            else
                paintPolyline(p, area);
            if (opacity_ != 1) p.setOpacity(1);
            return;
        }
        case Kind::EraserSquares:
            for (const QRectF& s : squares_) paintEraser(p, s, page);
            return;
        case Kind::Text: paintText(p, onMainThread); return;
        case Kind::Picture: drawSnapped(p, rect_, picture_); return;
    }
}

void KVRBoardPaintItem::drawSnapped(QPainter& p, const QRectF& target, const QImage& image) {
    const QRectF d = p.worldTransform().mapRect(target);
    const auto snap = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
    const QRect device(QPoint(snap(d.left()), snap(d.top())), QPoint(snap(d.right()) - 1, snap(d.bottom()) - 1));
    if (device.isEmpty()) return;
    const QTransform saved = p.worldTransform();
    p.resetTransform();
    p.drawImage(device, image);
    p.setWorldTransform(saved);
}

void KVRBoardPaintItem::drawPageImage(QPainter& p, const QImage& page) {
    drawSnapped(p, QRectF(kPageImageOrigin, kPageImageOrigin, page.width(), page.height()), page);
}

void KVRBoardPaintItem::paintPolyline(QPainter& p, const QRectF* area) const {
    if (KVRStrokeRaster::paint(p, polygon_, pen_.color(), pen_.widthF())) return;
    // The segments that can reach the area, in runs, as one path: a stroke's overlaps are then still
    // painted once (the highlighter's half opacity does not double), and a run's cut ends lie farther
    // from the area than the pen reaches, so inside it every pixel is what the whole stroke paints.
    QPainterPath path;
    bool open = false;
    const double r = reach_;
    for (qsizetype i = 1; i < polygon_.size(); ++i) {
        const QPointF& a = polygon_[i - 1];
        const QPointF& b = polygon_[i];
        const bool near =
            !area || (std::max(a.x(), b.x()) + r >= area->left() && std::min(a.x(), b.x()) - r <= area->right() &&
                      std::max(a.y(), b.y()) + r >= area->top() && std::min(a.y(), b.y()) - r <= area->bottom());
        if (!near) {
            open = false;
            continue;
        }
        if (!open) path.moveTo(a);
        path.lineTo(b);
        open = true;
    }
    if (!path.isEmpty()) p.drawPath(path);
}

void KVRBoardPaintItem::paintEraser(QPainter& p, const QRectF& square, const QImage* page) const {
    p.fillRect(square, Qt::white);
    // Only the part that lies on the page image shows it again, exactly as the page under it is drawn.
    if (!page || page->isNull()) return;
    const QRectF onImage =
        square.intersected(QRectF(kPageImageOrigin, kPageImageOrigin, page->width(), page->height()));
    if (onImage.isEmpty()) return;
    p.save();
    p.setClipRect(onImage, Qt::IntersectClip);
    drawPageImage(p, *page);
    p.restore();
}

QList<QGlyphRun> KVRBoardPaintItem::layOutText(const QString& text, const QFont& font, double width, double height) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (y > height) break;
    }
    layout.endLayout();
    return layout.glyphRuns();
}

void KVRBoardPaintItem::paintText(QPainter& p, bool onMainThread) const {
    p.save();
    p.setClipRect(rect_, Qt::IntersectClip);
    p.setPen(pen_);
    const QList<QGlyphRun> runs = onMainThread ? glyphs_ : layOutText(text_, font_, rect_.width(), rect_.height());
    for (const QGlyphRun& run : runs) p.drawGlyphRun(rect_.topLeft(), run);
    p.restore();
}
