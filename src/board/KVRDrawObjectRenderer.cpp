/*
 * Builds a paint item for each drawing object and paints items into a QPainter, either for one
 * object or for a whole list. prepare reads the object's kind and its clamped stored values, then
 * fills the item's pen, geometry, colour and bounds. The bounds are widened by the pen's reach, so
 * paintItems can skip any item whose rectangle misses the visible area grown by one device pixel.
 * paint and paintAll translate the painter by the offset between save and restore, so the items
 * themselves stay in page coordinates. The image source, when there is one, supplies pasted
 * pictures and the page image handed to each item's paint.
 */
#include "board/KVRDrawObjectRenderer.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "board/KVRBoardImageSource.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawPath.h"
#include "board/KVRDrawRecords.h"
#include "board/KVRMarkSymbol.h"

namespace {
// Side in page units of the square painted at each eraser point. The point is the square's
// top-left corner, so a point at (20, 30) covers 20..30 across and 30..40 down.
constexpr double kEraserSide = 10;

QColor toQColor(const KVRColor& c) {
    // Components are handed over as floats in fromRgbF's 0..1 scale, and alpha is kept.
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

// Field-for-field copies in both directions; a negative width or height is carried over as it is.
QRectF toQRect(const KVRDrawRect& r) { return QRectF(r.x, r.y, r.width, r.height); }
KVRDrawRect fromQRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Half the pen on each side; a mitre can reach further, bounded by the limit of twice the width.
double penReach(double width) { return width * 2 + 1; }

// The area painting can reach, in the painter's logical coordinates: the device, narrowed by the clip.
QRectF visibleArea(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    // The device rectangle is mapped back through the inverse transform. With a scale of 2 and an
    // 800 by 600 device, the page area is 400 by 300 units from the translated origin.
    QRectF area = painter.transform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    // clipBoundingRect is already in logical coordinates, so it is intersected directly.
    if (painter.hasClipping()) area = area.intersected(painter.clipBoundingRect());
    return area;
}
}  // namespace

// The image source is borrowed, not owned, so it must outlive every call that uses it.
KVRDrawObjectRenderer::KVRDrawObjectRenderer(const KVRBoardImageSource* images) : images_(images) {}

QFont KVRDrawObjectRenderer::fontFor(const KVRDrawObjectText& text) {
    QFont font(QStringLiteral("Arial"));
    // A text object keeps its font size in the line-width field (KVRDrawObjectText::setPacket
    // stores fontSize there), clamped here to 1..400 points.
    font.setPointSizeF(KVRPaintLimits::fontPoints(text.getLineWidth()));
    const KVRTextFont& block = text.getFont();
    font.setBold(block.isBold());
    font.setItalic(block.isItalic());
    font.setUnderline(block.isUnderline());
    return font;
}

// Every early return and every unmatched mode hands back the item with no kind or bounds set.
// paint then returns at once and paintItems skips it.
std::shared_ptr<const KVRBoardPaintItem> KVRDrawObjectRenderer::prepare(const KVRDrawObject& object) const {
    auto item = std::make_shared<KVRBoardPaintItem>();
    using Kind = KVRBoardPaintItem::Kind;
    const KVRDrawObjectBase* base = object.getObject();
    if (!base || object.drawMode() == DrawModeMove || !object.isShowObject() || !KVRPaintLimits::isPaintable(*base))
        return item;
    // Clamped to 1..100 for painting only; the stored width stays as received.
    const double width = KVRPaintLimits::lineWidth(base->getLineWidth());
    const QColor color = toQColor(base->getLineColor());
    const KVRDrawRect& r = base->getRect();
    item->pen_ = QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    // For example, a width of 4 gives a reach of 9.
    item->reach_ = penReach(width);
    // Sets the kind and grows the box by the reach on every side. A 100 by 50 box with reach 9
    // becomes 118 by 68, starting 9 units up and to the left.
    auto stroked = [&](Kind kind, const KVRDrawRect& box) {
        item->kind_ = kind;
        item->bounds_ = KVRDrawRect{box.x - item->reach_, box.y - item->reach_, box.width + 2 * item->reach_,
                                    box.height + 2 * item->reach_};
    };
    switch (object.drawMode()) {
        case DrawModeRect:
        case DrawModeRectFill:
            item->rect_ = toQRect(r);
            // Filling follows the object's fill flag, not the mode, so either rectangle mode can
            // fill.
            if (base->isFill()) {
                // A filled rectangle has no outline.
                item->kind_ = Kind::FilledRect;
                item->fill_ = color;
                // No pen is drawn, so the bounds only need a one-unit margin for antialiasing.
                item->bounds_ = KVRDrawRect{r.x - 1, r.y - 1, r.width + 2, r.height + 2};
            } else {
                stroked(Kind::Rect, r);
            }
            break;
        case DrawModeCircle:
        case DrawModeCircleFill:
            item->rect_ = toQRect(r);
            // An ellipse keeps its outline whether or not it is also filled, so it always takes
            // the stroked bounds.
            item->filled_ = base->isFill();
            item->fill_ = color;
            stroked(Kind::Ellipse, r);
            break;
        case DrawModeLine: {
            const KVRPoint a = base->getStartPoint(), b = base->getEndPoint();
            item->line_ = QLineF(a.x, a.y, b.x, b.y);
            // The box spanned by the two end points, the same one KVRDrawObjectLine::boundingBox
            // gives.
            stroked(Kind::Line, KVRDrawRect::fromRECT(a.x, a.y, b.x, b.y));
            break;
        }
        case DrawModePen:
        case DrawModeHighlightPen: {
            const auto* poly = object.object<KVRDrawObjectPoly>();
            // Uses the box cached as points arrived. A stroke holding only end markers has no box
            // and stays empty.
            const auto box = poly ? poly->boundingBox() : std::nullopt;
            if (!box) break;
            // One extra slot for the dot point added below.
            item->polygon_.reserve(static_cast<qsizetype>(poly->strokeData().size()) + 1);
            // End markers are dropped, so the pieces of a stroke are joined into one polyline.
            for (const KVRPoint& p : poly->strokeData())
                if (!KVRDrawWire::isStrokeEnd(p)) item->polygon_.append(QPointF(p.x, p.y));
            // A click without movement leaves one point: a very short segment lets the round cap show it as
            // a dot, so what can be selected can also be seen (the stroker drops a zero-length one).
            if (item->polygon_.size() == 1) item->polygon_.append(item->polygon_.front() + QPointF(1e-3, 0));
            // Mask strokes are painted at half opacity.
            if (base->isMask()) item->opacity_ = 0.5;
            stroked(Kind::Polyline, *box);
            break;
        }
        case DrawModeEraserPen:
            if (const auto* eraser = object.object<KVRDrawObjectEraserPen>()) {
                QRectF all;
                for (size_t i = 0; i < eraser->getCount(); ++i) {
                    auto p = eraser->getPoint(i);
                    // getPoint answers nothing past the end; end markers are skipped.
                    if (!p || KVRDrawWire::isStrokeEnd(*p)) continue;
                    item->squares_.emplace_back(p->x, p->y, kEraserSide, kEraserSide);
                    // Starts from the first square and grows to cover them all. Squares at (0,0)
                    // and (30,5) give bounds of 0..40 by 0..15.
                    all = all.isNull() ? item->squares_.back() : all.united(item->squares_.back());
                }
                // A stroke made only of end markers paints nothing.
                if (item->squares_.empty()) break;
                item->kind_ = Kind::EraserSquares;
                item->bounds_ = fromQRect(all);
            }
            break;
        case DrawModeEraserRect:
            // The stored rectangle itself is the erased area and the bounds, with no pen reach.
            item->kind_ = Kind::EraserSquares;
            item->squares_.push_back(toQRect(r));
            item->bounds_ = r;
            break;
        case DrawModeText:
            if (const auto* text = object.object<KVRDrawObjectText>()) {
                item->kind_ = Kind::Text;
                item->rect_ = toQRect(r);
                // A plain pen in the line colour; the clamped stroke width is not used for text.
                item->pen_ = QPen(color);
                item->text_ = QString::fromStdString(text->getTextString());
                item->font_ = fontFor(*text);
                // Glyphs are laid out once here against the rectangle's width and height and kept
                // in the item.
                item->glyphs_ = KVRBoardPaintItem::layOutText(item->text_, item->font_, r.width, r.height);
                item->bounds_ = r;
            }
            break;
        case DrawModeImage:
        case DrawModeMark: {
            const QImage* picture = nullptr;
            if (const auto* image = object.object<KVRDrawObjectImage>()) {
                auto name = image->getFilename();
                // Needs both a file name (there is none while the object is hidden) and an image
                // source.
                if (name && images_) picture = images_->drawingImage(*name);
            } else if (object.object<KVRDrawObjectMark>()) {
                picture = &KVRMarkSymbol::image();
            }
            // A missing or null picture leaves the item empty.
            if (!picture || picture->isNull()) break;
            // Natural pixel size: one image pixel per page unit, whatever the painter's scale.
            item->kind_ = Kind::Picture;
            // QImage is implicitly shared, so this copy shares the pixel data.
            item->picture_ = *picture;
            // The stored width and height are ignored here; only the corner comes from the object.
            item->rect_ = QRectF(r.x, r.y, picture->width(), picture->height());
            item->bounds_ = fromQRect(item->rect_);
            break;
        }
        default: break;
    }
    return item;
}

void KVRDrawObjectRenderer::paint(QPainter& painter, const KVRDrawObject& object, QPointF offset) const {
    // Prepares afresh on every call and does no visibility test, unlike paintAll.
    auto item = prepare(object);
    if (item->kind() == KVRBoardPaintItem::Kind::Nothing) return;
    painter.save();
    painter.translate(offset);
    // Without an image source the item gets a null page image.
    item->paint(painter, images_ ? images_->pageImage() : nullptr);
    painter.restore();
}

void KVRDrawObjectRenderer::paintAll(QPainter& painter, std::span<const std::shared_ptr<KVRDrawObject>> objects,
                                     QPointF offset) const {
    // All objects are prepared before any painting starts; null entries are skipped, and the rest
    // keep list order.
    Items items;
    items.reserve(objects.size());
    for (const auto& object : objects)
        if (object) items.push_back(prepare(*object));
    painter.save();
    painter.translate(offset);
    paintItems(painter, items, images_ ? images_->pageImage() : nullptr);
    painter.restore();
}

void KVRDrawObjectRenderer::paintItems(QPainter& painter,
                                       std::span<const std::shared_ptr<const KVRBoardPaintItem>> items,
                                       const QImage* page, bool onMainThread, const std::function<bool()>& cancelled) {
    const QRectF visible = visibleArea(painter);
    // Antialiasing reaches one device pixel past the geometry.
    const double pixel = 1 / std::max(1e-9, std::sqrt(std::abs(painter.transform().determinant())));
    const QRectF reach = visible.adjusted(-pixel, -pixel, pixel, pixel);
    size_t n = 0;
    for (const auto& item : items) {
        // n counts every item, null ones included, so cancelled is asked once every 256 items.
        if (cancelled && (++n & 255) == 0 && cancelled()) return;
        if (!item || !item->bounds()) continue;
        // Most of a zoomed page lies outside the view; the stroker is the costly part, so skip early.
        if (!toQRect(*item->bounds()).intersects(reach)) continue;
        // The grown visible area is passed on so the item can limit its own work to it.
        item->paint(painter, page, onMainThread, &reach);
    }
}
