/*
 * Decodes draw records into the typed drawing objects. Each setPacket asks a record decoder; on
 * refusal it passes the reason on as an int64 result, otherwise it copies the fields into the
 * object and returns the record's index. Rectangles, circles, eraser rectangles and lines share
 * the shape record. Pen, highlighter and eraser strokes share takeStroke, which replaces or
 * appends points and keeps the bounding box current point by point. Images and marks get a
 * provisional 16 by 16 square at their corner until setImageSize is called, and move records only
 * store their action, offset and target.
 */
#include "board/KVRDrawObjectTypes.h"

#include <algorithm>

using namespace KVRDrawWire;

namespace {
template <class Record>
KVRParseResult<int64_t> refusedAs(const KVRParseResult<Record>& r) {
    return KVRParseResult<int64_t>::refused(r.reason());
}

void takeShape(KVRDrawObjectBase& o, const KVRShapeRecord& s) {
    o.setObjectIdx(s.index);
    o.setOwnerID(s.ownerID);
    // The stored rectangle is built from the record's corner coordinates.
    o.setRect(KVRDrawRect::fromRECT(s.left, s.top, s.right, s.bottom));
    o.setLineColor(colorFromWire(s.lineColor));
    o.setBrushColor(colorFromWire(s.brushColor));
    o.setLineWidth(s.lineWidth);
}

// The fill flag comes from the caller's record kind, not from the record's bytes.
KVRParseResult<int64_t> decodeShape(KVRDrawObjectBase& o, std::span<const uint8_t> record, bool fill) {
    auto s = KVRShapeRecord::decode(record);
    if (!s) return refusedAs(s);
    takeShape(o, *s);
    o.setFill(fill);
    return static_cast<int64_t>(s->index);
}
}  // namespace

KVRParseResult<int64_t> KVRDrawObjectRectangle::setPacket(std::span<const uint8_t> record, bool fill) {
    return decodeShape(*this, record, fill);
}

KVRParseResult<int64_t> KVRDrawObjectCircle::setPacket(std::span<const uint8_t> record, bool fill) {
    return decodeShape(*this, record, fill);
}

KVRParseResult<int64_t> KVRDrawObjectEraserRectangle::setPacket(std::span<const uint8_t> record) {
    return decodeShape(*this, record, false);
}

KVRParseResult<int64_t> KVRDrawObjectLine::setPacket(std::span<const uint8_t> record) {
    auto s = KVRShapeRecord::decode(record);
    if (!s) return refusedAs(s);
    takeShape(*this, *s);
    // The end points keep the record's order, with start at (left, top) and end at (right,
    // bottom).
    setPoint({double(s->left), double(s->top)}, {double(s->right), double(s->bottom)});
    return static_cast<int64_t>(s->index);
}

std::optional<KVRDrawRect> KVRDrawObjectLine::boundingBox() const {
    return KVRDrawRect::fromRECT(pointStart_.x, pointStart_.y, pointEnd_.x, pointEnd_.y);
}

// The first real point gives a zero-size box. From (10,10,0,0), the point (4,20) gives x 4, y 10,
// width 6, height 10.
void KVRDrawObjectStroke::extendBox(const KVRPoint& p) {
    if (isStrokeEnd(p)) return;
    if (!box_) {
        box_ = KVRDrawRect{p.x, p.y, 0, 0};
        return;
    }
    // Right and bottom are taken before x and y move, because the new width depends on the old
    // left edge.
    const double right = std::max(box_->x + box_->width, p.x);
    const double bottom = std::max(box_->y + box_->height, p.y);
    box_->x = std::min(box_->x, p.x);
    box_->y = std::min(box_->y, p.y);
    box_->width = right - box_->x;
    box_->height = bottom - box_->y;
}

KVRParseResult<int64_t> KVRDrawObjectStroke::takeStroke(std::span<const uint8_t> record, bool append,
                                                        size_t maxPoints) {
    auto s = KVRStrokeRecord::decode(record);
    if (!s) return refusedAs(s);
    // The limit is checked before anything changes, so a refused piece leaves the stroke as it
    // was.
    const size_t kept = append ? strokeData_.size() : 0;
    if (kept + s->points.size() > maxPoints)
        return KVRParseResult<int64_t>::refused("stroke " + std::to_string(s->index) + " would pass " +
                                                std::to_string(maxPoints) + " points");
    // A first piece resets the points, the box and the index. A continuation keeps the first
    // piece's index, though the returned value is this record's index.
    if (!append) {
        strokeData_.clear();
        box_.reset();
        objectIdx_ = s->index;
    }
    strokeData_.insert(strokeData_.end(), s->points.begin(), s->points.end());
    for (const KVRPoint& p : s->points) extendBox(p);
    // Owner, colour and width come from the latest piece.
    ownerID_ = s->ownerID;
    lineColor_ = colorFromWire(s->color);
    lineWidth_ = s->lineWidth;
    isFill_ = false;
    return static_cast<int64_t>(s->index);
}

KVRParseResult<int64_t> KVRDrawObjectPoly::setPacket(std::span<const uint8_t> record, bool mask) {
    // A first piece has no point limit.
    auto r = takeStroke(record, false, SIZE_MAX);
    // The mask flag changes only when the piece is accepted.
    if (r) isMask_ = mask;
    return r;
}

KVRParseResult<int64_t> KVRDrawObjectPoly::addpenPacket(std::span<const uint8_t> record, bool mask, size_t maxPoints) {
    auto r = takeStroke(record, true, maxPoints);
    if (r) isMask_ = mask;
    return r;
}

void KVRDrawObjectPoly::moveObject(int32_t dx, int32_t dy) {
    KVRDrawObjectBase::moveObject(dx, dy);
    moveObjectEx(dx, dy);
}

void KVRDrawObjectPoly::moveObjectEx(int32_t dx, int32_t dy) {
    for (KVRPoint& p : strokeData_) {
        // End markers stay untouched so they are still recognised after a move.
        if (isStrokeEnd(p)) continue;
        p.x += dx;
        p.y += dy;
    }
    // The cached box is shifted rather than rebuilt from the points.
    if (box_) *box_ = box_->offsetBy(dx, dy);
}

KVRParseResult<int64_t> KVRDrawObjectEraserPen::setPacket(std::span<const uint8_t> record) {
    return takeStroke(record, false, SIZE_MAX);
}

KVRParseResult<int64_t> KVRDrawObjectEraserPen::addpenPacket(std::span<const uint8_t> record, size_t maxPoints) {
    return takeStroke(record, true, maxPoints);
}

std::optional<KVRPoint> KVRDrawObjectEraserPen::getPoint(size_t i) const {
    if (!isShow_ || i >= strokeData_.size()) return std::nullopt;
    return strokeData_[i];
}

KVRParseResult<int64_t> KVRDrawObjectText::setPacket(std::span<const uint8_t> record) {
    auto t = KVRTextRecord::decode(record);
    if (!t) return refusedAs(t);
    objectIdx_ = t->index;
    ownerID_ = t->ownerID;
    rect_ = KVRDrawRect::fromRECT(t->left, t->top, t->right, t->bottom);
    textFont_ = t->font;
    // Line and brush colour are both set to the text colour, and the line-width field holds the
    // font size that fontFor reads back.
    lineColor_ = brushColor_ = colorFromWire(t->color);
    lineWidth_ = t->fontSize;
    textString_ = t->text;
    return static_cast<int64_t>(t->index);
}

void KVRDrawObjectPicture::setImageSize(double width, double height) {
    rect_.width = width;
    rect_.height = height;
}

void KVRDrawObjectPicture::placeAt(int32_t x, int32_t y) {
    // Both end points sit at the corner, beside the provisional square.
    rect_ = {double(x), double(y), kUnknownSize, kUnknownSize};
    pointStart_ = pointEnd_ = {double(x), double(y)};
}

KVRParseResult<int64_t> KVRDrawObjectImage::setPacket(std::span<const uint8_t> record) {
    auto m = KVRImageRecord::decode(record);
    if (!m) return refusedAs(m);
    objectIdx_ = m->index;
    ownerID_ = m->ownerID;
    placeAt(m->x, m->y);
    filename_ = m->filename;
    return static_cast<int64_t>(m->index);
}

std::optional<std::string> KVRDrawObjectImage::getFilename() const {
    if (!isShow_) return std::nullopt;
    return filename_;
}

KVRParseResult<int64_t> KVRDrawObjectMark::setPacket(std::span<const uint8_t> record) {
    auto m = KVRMarkRecord::decode(record);
    if (!m) return refusedAs(m);
    objectIdx_ = m->index;
    ownerID_ = m->ownerID;
    placeAt(m->x, m->y);
    return static_cast<int64_t>(m->index);
}

std::optional<std::string> KVRDrawObjectMark::getImage() const {
    if (!isShow_) return std::nullopt;
    return std::string(kMakerImage);
}

KVRParseResult<int64_t> KVRDrawObjectMove::setPacket(std::span<const uint8_t> record) {
    auto a = KVRActionRecord::decode(record);
    if (!a) return refusedAs(a);
    objectIdx_ = a->index;
    ownerID_ = a->ownerID;
    action_ = a->action;
    // The offset is kept as data; this object's own moveObject does nothing.
    pointMove_ = {double(a->dx), double(a->dy)};
    targetID_ = a->targetID;
    objectTargetIdx_ = a->targetIdx;
    return static_cast<int64_t>(a->index);
}
