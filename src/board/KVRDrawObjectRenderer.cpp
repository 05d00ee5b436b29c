#include "board/KVRDrawObjectRenderer.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include "board/KVRBoardImageSource.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawPath.h"
#include "board/KVRDrawRecords.h"
#include "board/KVRMarkSymbol.h"

namespace {
// The page image lies at (10, 10) in page coordinates, so page point p is its pixel p − (10, 10).
constexpr double kPageImageOrigin = 10;
constexpr double kEraserSide = 10;

QColor toQColor(const KVRColor& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

QPen strokePen(const KVRDrawObjectBase& base) {
    return QPen(toQColor(base.getLineColor()), KVRPaintLimits::lineWidth(base.getLineWidth()), Qt::SolidLine,
                Qt::RoundCap, Qt::MiterJoin);
}

QRectF viewRect(const KVRDrawRect& r, QPointF offset) {
    return QRectF(r.x + offset.x(), r.y + offset.y(), r.width, r.height);
}
}  // namespace

KVRDrawObjectRenderer::KVRDrawObjectRenderer(const KVRBoardImageSource* images) : images_(images) {}

QFont KVRDrawObjectRenderer::fontFor(const KVRDrawObjectText& text) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(KVRPaintLimits::fontPoints(text.getLineWidth()));
    const KVRTextFont& block = text.getFont();
    font.setBold(block.isBold());
    font.setItalic(block.isItalic());
    font.setUnderline(block.isUnderline());
    return font;
}

namespace {
// The area painting can reach, in the painter's logical coordinates: the device, narrowed by the clip.
QRectF visibleArea(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    QRectF area = painter.transform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    if (painter.hasClipping()) area = area.intersected(painter.clipBoundingRect());
    return area;
}

// Where the object can paint, in board view coordinates; nothing when that is not known beforehand
// (a picture's size comes with its image).
std::optional<QRectF> paintedBounds(const KVRDrawObject& object, QPointF offset) {
    const KVRDrawObjectBase* base = object.getObject();
    if (!base || object.object<KVRDrawObjectPicture>()) return std::nullopt;
    auto box = base->boundingBox();
    if (!box) return std::nullopt;
    QRectF r(box->x + offset.x(), box->y + offset.y(), box->width, box->height);
    if (object.drawMode() == DrawModeEraserPen) return r.adjusted(0, 0, kEraserSide, kEraserSide);
    // Half the pen on each side; a mitre can reach further, bounded by the limit of twice the width.
    const double reach = KVRPaintLimits::lineWidth(base->getLineWidth()) * 2 + 1;
    return r.adjusted(-reach, -reach, reach, reach);
}
}  // namespace

void KVRDrawObjectRenderer::paintAll(QPainter& painter, std::span<const std::shared_ptr<KVRDrawObject>> objects,
                                     QPointF offset) const {
    const QRectF visible = visibleArea(painter);
    for (const auto& object : objects) {
        if (!object) continue;
        // Most of a zoomed page lies outside the view; the stroker is the costly part, so skip early.
        auto bounds = paintedBounds(*object, offset);
        if (bounds && !bounds->intersects(visible)) continue;
        paint(painter, *object, offset);
    }
}

void KVRDrawObjectRenderer::paint(QPainter& painter, const KVRDrawObject& object, QPointF offset) const {
    const KVRDrawObjectBase* base = object.getObject();
    if (!base || object.drawMode() == DrawModeMove || !object.isShowObject()) return;
    if (!KVRPaintLimits::isPaintable(*base)) return;

    painter.save();
    switch (object.drawMode()) {
        case DrawModeRect:
        case DrawModeRectFill:
        case DrawModeCircle:
        case DrawModeCircleFill:
        case DrawModeLine:
        case DrawModePen:
        case DrawModeHighlightPen: {
            auto path = bezierPathForDrawing(object, offset);
            if (!path) break;
            const bool filledRect = object.drawMode() == DrawModeRectFill && base->isFill();
            if (base->isFill()) painter.fillPath(*path, toQColor(base->getLineColor()));
            if (filledRect) break;  // a filled rectangle has no outline
            if (base->isMask()) painter.setOpacity(0.5);
            // drawPath lets the raster engine stroke on its fast path; strokePath builds an outline first.
            painter.setPen(strokePen(*base));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(*path);
            break;
        }
        case DrawModeEraserPen:
            if (const auto* eraser = object.object<KVRDrawObjectEraserPen>()) {
                for (size_t i = 0; i < eraser->getCount(); ++i) {
                    auto p = eraser->getPoint(i);
                    if (!p || KVRDrawWire::isStrokeEnd(*p)) continue;
                    paintEraserSquare(painter, QRectF(p->x + offset.x(), p->y + offset.y(), kEraserSide, kEraserSide),
                                      QPointF(p->x, p->y));
                }
            }
            break;
        case DrawModeEraserRect: {
            const KVRDrawRect& r = base->getRect();
            paintEraserSquare(painter, viewRect(r, offset), QPointF(r.x, r.y));
            break;
        }
        case DrawModeText:
            if (const auto* text = object.object<KVRDrawObjectText>()) paintText(painter, *text, offset);
            break;
        case DrawModeImage:
        case DrawModeMark: paintPicture(painter, object, offset); break;
        default: break;
    }
    painter.restore();
}

void KVRDrawObjectRenderer::paintEraserSquare(QPainter& painter, const QRectF& target, QPointF pageSource) const {
    painter.fillRect(target, Qt::white);
    const QImage* page = images_ ? images_->pageImage() : nullptr;
    if (!page || page->isNull()) return;
    const QRectF source(pageSource.x() - kPageImageOrigin, pageSource.y() - kPageImageOrigin, target.width(),
                        target.height());
    // Only the part that lies on the image is repainted from it; the rest stays white.
    const QRectF onImage = source.intersected(QRectF(page->rect()));
    if (onImage.isEmpty()) return;
    painter.drawImage(onImage.translated(target.topLeft() - source.topLeft()), *page, onImage);
}

void KVRDrawObjectRenderer::paintText(QPainter& painter, const KVRDrawObjectText& text, QPointF offset) const {
    const QRectF box = viewRect(text.getRect(), offset);
    QTextLayout layout(QString::fromStdString(text.getTextString()), fontFor(text));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (y > box.height()) break;  // lines below the box would be clipped anyway
    }
    layout.endLayout();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setPen(toQColor(text.getLineColor()));
    layout.draw(&painter, box.topLeft());
}

void KVRDrawObjectRenderer::paintPicture(QPainter& painter, const KVRDrawObject& object, QPointF offset) const {
    const QImage* picture = nullptr;
    if (const auto* image = object.object<KVRDrawObjectImage>()) {
        auto name = image->getFilename();
        if (name && images_) picture = images_->drawingImage(*name);
    } else if (object.object<KVRDrawObjectMark>()) {
        picture = &KVRMarkSymbol::image();
    }
    if (!picture || picture->isNull()) return;
    const KVRDrawRect& r = object.getObject()->getRect();
    // Natural pixel size: one image pixel per page unit, whatever the painter's scale.
    painter.drawImage(QRectF(r.x + offset.x(), r.y + offset.y(), picture->width(), picture->height()), *picture);
}
