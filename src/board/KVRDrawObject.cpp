/*
 * Holds one decoded board record: its draw mode, content name, object index and the typed object
 * decoded from its record. setPacket resets all of these, then decodes the record into the class
 * for its mode and keeps the index that decoding returns. addpenPacket extends a stored stroke
 * with later pieces. Every other query forwards to the typed object only when the mode lets it:
 * removals never forward, and moves forward show state and owner but no geometry.
 */
#include "board/KVRDrawObject.h"

#include "board/KVRDrawMode.h"

namespace {
template <class T>
KVRParseResult<int64_t> decodeInto(std::unique_ptr<KVRDrawObjectBase>& slot, auto&& decode) {
    auto typed = std::make_unique<T>();
    auto r = decode(*typed);
    // The object is stored before the result is checked; setPacket resets the slot when decoding
    // is refused.
    slot = std::move(typed);
    return r;
}
}  // namespace

KVRParseResult<int64_t> KVRDrawObject::setPacket(std::span<const uint8_t> docPacket) {
    auto parsed = KVRDocPacket::parse(docPacket);
    // A refused parse keeps its reason but leaves this object's state untouched.
    if (!parsed) return KVRParseResult<int64_t>::refused(parsed.reason());
    return setPacket(*parsed);
}

KVRParseResult<int64_t> KVRDrawObject::setPacket(const KVRDocPacket::Parsed& packet) {
    drawMode_ = packet.drawMode;
    contentName_ = packet.contentName;
    objectIdx_ = -1;
    // Cleared first, so a refused or unknown record leaves no object and index -1.
    object_.reset();
    const std::span<const uint8_t> rec = packet.record;
    KVRParseResult<int64_t> r = int64_t{-1};
    switch (drawMode_) {
        case DrawModeRect:
        case DrawModeRectFill:
            r = decodeInto<KVRDrawObjectRectangle>(
                object_, [&](auto& o) { return o.setPacket(rec, drawMode_ == DrawModeRectFill); });
            break;
        case DrawModeCircle:
        case DrawModeCircleFill:
            r = decodeInto<KVRDrawObjectCircle>(
                object_, [&](auto& o) { return o.setPacket(rec, drawMode_ == DrawModeCircleFill); });
            break;
        case DrawModeLine: r = decodeInto<KVRDrawObjectLine>(object_, [&](auto& o) { return o.setPacket(rec); }); break;
        case DrawModePen:
        case DrawModeHighlightPen:
            r = decodeInto<KVRDrawObjectPoly>(
                object_, [&](auto& o) { return o.setPacket(rec, drawMode_ == DrawModeHighlightPen); });
            break;
        case DrawModeEraserPen:
            r = decodeInto<KVRDrawObjectEraserPen>(object_, [&](auto& o) { return o.setPacket(rec); });
            break;
        case DrawModeEraserRect:
            r = decodeInto<KVRDrawObjectEraserRectangle>(object_, [&](auto& o) { return o.setPacket(rec); });
            break;
        case DrawModeText: r = decodeInto<KVRDrawObjectText>(object_, [&](auto& o) { return o.setPacket(rec); }); break;
        case DrawModeImage:
            r = decodeInto<KVRDrawObjectImage>(object_, [&](auto& o) { return o.setPacket(rec); });
            break;
        case DrawModeMark: r = decodeInto<KVRDrawObjectMark>(object_, [&](auto& o) { return o.setPacket(rec); }); break;
        case DrawModeRemove:
        case DrawModeMove: r = decodeInto<KVRDrawObjectMove>(object_, [&](auto& o) { return o.setPacket(rec); }); break;
        // An unknown mode is no refusal: it returns -1 as a value, with no object.
        default: return int64_t{-1};
    }
    if (!r) {
        object_.reset();
        return r;
    }
    // The decoded index is kept only on success.
    objectIdx_ = *r;
    return r;
}

KVRParseResult<int64_t> KVRDrawObject::addpenPacket(const KVRDocPacket::Parsed& packet, size_t maxPoints) {
    const int64_t mode = packet.drawMode;
    if ((mode == DrawModePen || mode == DrawModeHighlightPen) &&
        (drawMode_ == DrawModePen || drawMode_ == DrawModeHighlightPen)) {
        if (auto* poly = object<KVRDrawObjectPoly>())
            return poly->addpenPacket(packet.record, mode == DrawModeHighlightPen, maxPoints);
    } else if (mode == DrawModeEraserPen && drawMode_ == DrawModeEraserPen) {
        // An eraser piece extends only an eraser stroke.
        if (auto* eraser = object<KVRDrawObjectEraserPen>()) return eraser->addpenPacket(packet.record, maxPoints);
    }
    // Also reached when the stored object is not of the expected type.
    return KVRParseResult<int64_t>::refused("stroke piece of mode " + std::to_string(mode) +
                                            " meets an object of mode " + std::to_string(drawMode_) +
                                            " with the same index");
}

// A removal record holds no drawable object of its own, so it never forwards.
bool KVRDrawObject::forwardsShow() const { return object_ && drawMode_ != DrawModeRemove; }
// A move forwards show state and owner but never geometry, so it is not hit-tested or moved.
bool KVRDrawObject::forwardsGeometry() const { return forwardsShow() && drawMode_ != DrawModeMove; }

void KVRDrawObject::showObject(bool show) {
    if (forwardsShow()) object_->setShow(show);
}

bool KVRDrawObject::isShowObject() const { return forwardsShow() && object_->isShow(); }

// nullopt when there is no object or the mode does not forward, which tells a missing owner from
// an empty one.
std::optional<std::string> KVRDrawObject::getOwnerID() const {
    if (!forwardsShow()) return std::nullopt;
    return object_->ownerID();
}

const KVRDrawObjectBase* KVRDrawObject::getObject() const { return forwardsShow() ? object_.get() : nullptr; }

void KVRDrawObject::moveObject(int32_t dx, int32_t dy) {
    if (forwardsGeometry()) object_->moveObject(dx, dy);
}

KVRDrawRect KVRDrawObject::hitTestEx(KVRPoint point, KVRPoint offset) const {
    // A non-forwarding record hit-tests as an empty rectangle.
    return forwardsGeometry() ? object_->hitTestEx(point, offset) : KVRDrawRect{};
}

KVRDrawRect KVRDrawObject::hitRect(KVRPoint offset) const {
    return forwardsGeometry() ? object_->hitRect(offset) : KVRDrawRect{};
}

std::optional<KVRDrawRect> KVRDrawObject::boundingBox() const {
    // A record without forwarded geometry has no bounding box.
    return forwardsGeometry() ? object_->boundingBox() : std::nullopt;
}
