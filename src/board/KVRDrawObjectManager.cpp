/*
 * Builds doc packets for strokes, shapes, text, images, marks, scrolls and actions, sends them,
 * and applies most of them to the local store the same way received packets are applied. Records
 * go through setPacket, which extends a matching stroke or appends a new object, and actions go
 * through setAction, which hides, shows or moves objects by index and then may append a record of
 * its own. The store maps each content name to an ordered list, is bounded by Limits, and is
 * counted in objectsInAll_. Each change is reported to listeners, and hitTestEx picks the weakly
 * held selection that move and removeEx act on.
 */
#include "board/KVRDrawObjectManager.h"

#include <chrono>

#include "app/KVRLog.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawRecords.h"

using namespace KVRDrawWire;

namespace {
// A stroke piece holds at most this many points within the 736-byte record.
constexpr size_t kMaxPiecePoints = (KVRDocPacket::kMaxRecordLength - KVRStrokeRecord::kHeaderSize) / 4;
// Refused packets are logged for the first and then every Nth, not each one.
constexpr uint64_t kDropLogEvery = 100;
}  // namespace

// A null drawing tool becomes a default one and a null clock becomes the system clock; with no
// send function, records are still applied locally.
KVRDrawObjectManager::KVRDrawObjectManager(std::shared_ptr<const KVRDrawingTool> drawingTool, UserID userID,
                                           KVRWallClock clock, Send send, Limits limits)
    : drawingTool_(drawingTool ? std::move(drawingTool) : std::make_shared<KVRDrawingTool>()),
      userID_(std::move(userID)), clock_(clock ? std::move(clock) : kvrSystemClock()), send_(std::move(send)),
      limits_(limits) {}

// Shapes, text, images, marks and actions take their index from here, so two of them made in the
// same second share one index.
int32_t KVRDrawObjectManager::currentSeconds() const {
    // The wire index is 32 bits wide: it runs out in 2038, as it does for every peer.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
    return static_cast<int32_t>(s);
}

// ---- sending

void KVRDrawObjectManager::sendDocPkt(int64_t mode, const std::string& filename, std::span<const uint8_t> record,
                                      bool isAddData, bool isAction) {
    // The mode is narrowed to 16 bits, and the owner is read from userID at the moment of sending.
    const auto packet = KVRDocPacket::build(userID(), filename, static_cast<uint16_t>(mode), record);
    sendDocPktToUDP(packet, isAddData, isAction);
}

void KVRDrawObjectManager::sendDocPktToUDP(std::span<const uint8_t> docPacket, bool isAddData, bool isAction) {
    // The packet is sent before it is applied here.
    if (send_) send_(docPacket);
    if (!isAddData) return;
    if (isAction)
        setAction(docPacket);
    else
        setPacket(docPacket);
}

void KVRDrawObjectManager::putPenData(int64_t mode, const std::string& filename, const std::vector<KVRPoint>& data,
                                      int64_t objectIdx, bool isLast) {
    std::vector<KVRPoint> points = data;
    // The last piece gets one extra point with both coordinates set to kStrokeEndMarker, so the
    // end of the stroke travels inside the point list.
    if (isLast) points.push_back({double(kStrokeEndMarker), double(kStrokeEndMarker)});
    KVRStrokeRecord s;
    s.color = colorToWire(drawingTool_->getPenColor());
    s.ownerID = userID();
    s.index = static_cast<int32_t>(objectIdx);
    s.lineWidth = static_cast<uint16_t>(drawingTool_->getLineWidth());
    // A longer list than one record holds goes out as consecutive pieces of the same stroke.
    for (size_t from = 0; from < points.size() || from == 0; from += kMaxPiecePoints) {
        // Pieces share one index and one owner, so the receiving setPacket joins them into one
        // stroke. With a limit of N points, 2N + 1 points go out as N, N and 1. An empty list
        // still sends one piece, because the loop always runs for from == 0.
        const size_t to = std::min(points.size(), from + kMaxPiecePoints);
        s.points.assign(points.begin() + static_cast<std::ptrdiff_t>(from),
                        points.begin() + static_cast<std::ptrdiff_t>(to));
        sendDocPkt(mode, filename, s.encode(), true, false);
        // Stopping here avoids sending an empty trailing piece when the count is an exact multiple
        // of the limit.
        if (to == points.size()) break;
    }
}

namespace {
// Rectangles and lines share this layout: the pen colour becomes both the line and the brush
// colour, and the width is truncated to an integer.
KVRShapeRecord shapeFrom(const KVRDrawQuad& q, const KVRDrawingTool& tool, const std::string& owner, int32_t index) {
    KVRShapeRecord s;
    s.left = truncated32(q.left);
    s.top = truncated32(q.top);
    s.right = truncated32(q.right);
    s.bottom = truncated32(q.bottom);
    s.lineColor = s.brushColor = colorToWire(tool.getPenColor());
    s.lineWidth = static_cast<int32_t>(tool.getLineWidth());
    s.ownerID = owner;
    s.index = index;
    return s;
}
}  // namespace

void KVRDrawObjectManager::putRectData(int64_t mode, const std::string& filename, const KVRDrawQuad& rect) {
    sendDocPkt(mode, filename, shapeFrom(rect, *drawingTool_, userID(), currentSeconds()).encode(), true, false);
}

void KVRDrawObjectManager::putLineData(int64_t mode, const std::string& filename, const KVRDrawQuad& rect) {
    sendDocPkt(mode, filename, shapeFrom(rect, *drawingTool_, userID(), currentSeconds()).encode(), true, false);
}

void KVRDrawObjectManager::putTextData(int64_t mode, const std::string& filename, const KVRDrawQuad& rect,
                                       const std::string& faceName, double pointSize, const KVRColor& color,
                                       const std::string& text) {
    KVRTextRecord t;
    t.left = truncated32(rect.left);
    t.top = truncated32(rect.top);
    t.right = truncated32(rect.right);
    t.bottom = truncated32(rect.bottom);
    t.fontSize = truncated32(pointSize);
    // The font is built from the already truncated size, so 11.8 points goes out as 11.
    t.font = KVRTextFont::make(t.fontSize, faceName);
    t.color = colorToWire(color);
    t.ownerID = userID();
    t.index = currentSeconds();
    t.text = text;
    sendDocPkt(mode, filename, t.encode(), true, false);
}

void KVRDrawObjectManager::putCaptureImageData(int64_t mode, const std::string& filename, KVRPoint point,
                                               const std::string& imageFilename) {
    KVRImageRecord m;
    m.x = truncated32(point.x);
    m.y = truncated32(point.y);
    m.ownerID = userID();
    m.index = currentSeconds();
    // Only the part after the last slash is sent, so "img/cap/a.png" goes out as "a.png"; a name
    // with no slash is sent whole.
    const auto slash = imageFilename.find_last_of('/');
    m.filename = slash == std::string::npos ? imageFilename : imageFilename.substr(slash + 1);
    sendDocPkt(mode, filename, m.encode(), true, false);
}

void KVRDrawObjectManager::putMarkData(int64_t mode, const std::string& filename, KVRPoint point) {
    const KVRMarkRecord m{truncated32(point.x), truncated32(point.y), userID(), currentSeconds()};
    sendDocPkt(mode, filename, m.encode(), true, false);
}

void KVRDrawObjectManager::putClearAllData(int64_t mode, const std::string& filename) {
    // The clear-all is sent but not applied as a record. Instead, the content's whole list is
    // dropped here.
    sendDocPkt(mode, filename, {}, false, false);
    removeContentObjects(filename);
}

void KVRDrawObjectManager::putDocumentScrollData(int64_t mode, const std::string& filename, KVRPoint point) {
    // Scroll records are never stored. Because 5 is added before truncation, the point (10.7, 20)
    // goes out as (15, 25).
    const KVRScrollRecord s{truncated32(point.x + 5), truncated32(point.y + 5)};
    sendDocPkt(mode, filename, s.encode(), false, false);
}

void KVRDrawObjectManager::putHTMLScrollData(int64_t mode, KVRPoint point) {
    const KVRScrollRecord s{truncated32(point.x), truncated32(point.y)};
    sendDocPkt(mode, "htmlscroll", s.encode(), false, false);
}

// Searches the current content from newest to oldest for the first shown object, whoever drew it,
// and sends an undo with that object's owner and index. Applying it locally hides every object in
// the content that carries that index.
void KVRDrawObjectManager::undo() {
    auto it = pageDrawInfoList_.find(currntDocFileName_);
    if (it == pageDrawInfoList_.end()) return;
    for (auto obj = it->second.rbegin(); obj != it->second.rend(); ++obj) {
        if (!(*obj)->isShowObject()) continue;
        auto owner = (*obj)->getOwnerID();
        // An object without an owner ends the search, and nothing is sent even if an older shown
        // object exists.
        if (!owner) return;
        KVRActionRecord a;
        a.action = DrawActionUndo;
        a.ownerID = *owner;
        a.index = static_cast<int32_t>((*obj)->objectIdx());
        sendDocPkt(DrawModeAction, currntDocFileName_, a.encode(), true, true);
        return;
    }
}

// Searches from oldest to newest for the first hidden object, so the earliest hidden drawing comes
// back first.
void KVRDrawObjectManager::redo() {
    auto it = pageDrawInfoList_.find(currntDocFileName_);
    if (it == pageDrawInfoList_.end()) return;
    for (const auto& obj : it->second) {
        if (obj->isShowObject()) continue;
        // A removal record is never shown and has no owner: reaching it first ends the search.
        auto owner = obj->getOwnerID();
        if (!owner) return;
        KVRActionRecord a;
        a.action = DrawActionRedo;
        a.ownerID = *owner;
        a.index = static_cast<int32_t>(obj->objectIdx());
        sendDocPkt(DrawModeAction, currntDocFileName_, a.encode(), true, true);
        return;
    }
}

// The action's own owner and index are the local user and the current second, while targetID and
// targetIdx name the selected object. Applying it moves the targets and stores a move record that
// undo can reverse.
void KVRDrawObjectManager::move(double dx, double dy) {
    auto selected = selectedDrawObject_.lock();
    if (!selected) return;
    auto owner = selected->getOwnerID();
    if (!owner) return;
    KVRActionRecord a;
    a.action = DrawActionMove;
    a.ownerID = userID();
    a.index = currentSeconds();
    // Offsets are truncated toward zero, so a drag of (2.9, -2.9) moves by (2, -2).
    a.dx = truncated32(dx);
    a.dy = truncated32(dy);
    a.targetID = *owner;
    a.targetIdx = static_cast<int32_t>(selected->objectIdx());
    // The move goes to the selected object's content, which may differ from the current content.
    sendDocPkt(DrawModeMove, selected->contentName(), a.encode(), true, true);
}

void KVRDrawObjectManager::removeEx() {
    auto selected = selectedDrawObject_.lock();
    if (!selected) return;
    auto owner = selected->getOwnerID();
    if (!owner) return;
    KVRActionRecord a;
    a.action = DrawActionRemove;
    a.ownerID = userID();
    // The removal record takes the target's index as its own index too.
    a.index = a.targetIdx = static_cast<int32_t>(selected->objectIdx());
    a.targetID = *owner;
    sendDocPkt(DrawModeRemove, selected->contentName(), a.encode(), true, true);
}

// ---- applying

void KVRDrawObjectManager::logDropped(const std::string& reason) {
    // The counter is tested before it is incremented, so drops 1, 101, 201 and so on are logged,
    // each with its running total.
    if (dropped_++ % kDropLogEvery == 0)
        KVRLog("Board: dropped a doc packet (%llu so far): %s", static_cast<unsigned long long>(dropped_),
               reason.c_str());
}

void KVRDrawObjectManager::logCapOnce(const std::string& contentName, const std::string& what) {
    // Only the first cap hit per content is logged; removeContentObjects forgets the content so
    // that it can be logged again later.
    if (capLogged_.insert(contentName).second)
        KVRLog("Board: content \"%s\" reached %s; further drawings are dropped", contentName.c_str(), what.c_str());
}

KVRDrawObject* KVRDrawObjectManager::append(const std::string& contentName, std::shared_ptr<KVRDrawObject> object) {
    auto it = pageDrawInfoList_.find(contentName);
    // The per-content cap is checked only for an existing list, and the overall cap is checked
    // afterwards. Either refusal drops the object.
    if (it != pageDrawInfoList_.end() && it->second.size() >= limits_.objectsPerContent) {
        logCapOnce(contentName, std::to_string(limits_.objectsPerContent) + " objects");
        return nullptr;
    }
    if (objectsInAll_ >= limits_.objectsInAll) {
        logCapOnce(contentName, "the limit of " + std::to_string(limits_.objectsInAll) + " objects in all contents");
        return nullptr;
    }
    // The list is made only for a record that is stored.
    auto& list = it != pageDrawInfoList_.end() ? it->second : pageDrawInfoList_[contentName];
    list.push_back(std::move(object));
    ++objectsInAll_;
    notify(KVRDrawStoreChange::Kind::Appended, contentName, list.size() - 1);
    return list.back().get();
}

KVRDrawStoreSubscription KVRDrawObjectManager::subscribe(KVRDrawStoreListener* listener) {
    if (!listener) return {};
    listeners_->push_back(listener);
    return KVRDrawStoreSubscription(listeners_, listener);
}

void KVRDrawObjectManager::notify(KVRDrawStoreChange::Kind kind, const std::string& contentName, size_t position,
                                  size_t firstNewPoint) {
    if (listeners_->empty()) return;
    const KVRDrawStoreChange change{kind, contentName, position, firstNewPoint};
    // A copy, so a listener that unsubscribes another one while told does not upset the walk.
    const auto listeners = *listeners_;
    for (auto* listener : listeners) listener->drawStoreChanged(change);
}

KVRDrawObject* KVRDrawObjectManager::setPacket(std::span<const uint8_t> docPacket) {
    auto parsed = KVRDocPacket::parse(docPacket);
    // A packet that does not parse is only counted and occasionally logged.
    if (!parsed) {
        logDropped(parsed.reason());
        return nullptr;
    }
    return setPacket(*parsed);
}

KVRDrawObject* KVRDrawObjectManager::setPacket(const KVRDocPacket::Parsed& packet) {
    // Only stroke modes can extend an existing object. Every other mode, and any stroke piece with
    // no earlier match, creates a new object.
    if (KVRDrawModes::isStroke(packet.drawMode)) {
        auto piece = KVRStrokeRecord::decode(packet.record);
        if (!piece) {
            logDropped(piece.reason());
            return nullptr;
        }
        auto it = pageDrawInfoList_.find(packet.contentName);
        if (it != pageDrawInfoList_.end()) {
            // A continuation belongs to the same owner's stroke; another owner's object that happens to
            // carry the index (drawn in the same second) does not swallow it.
            for (size_t position = 0; position < it->second.size(); ++position) {
                const auto& obj = it->second[position];
                if (obj->objectIdx() != piece->index) continue;
                auto owner = obj->getOwnerID();
                if (!owner || *owner != piece->ownerID) continue;
                const auto* stroke = obj->object<KVRDrawObjectStroke>();
                const size_t pointsBefore = stroke ? stroke->strokeData().size() : 0;
                // Stored plus incoming points are counted: with the default of 65536, a stroke
                // holding 65500 that receives a 40-point piece refuses the whole piece.
                if (stroke && pointsBefore + piece->points.size() > limits_.pointsPerStroke) {
                    logCapOnce(packet.contentName, std::to_string(limits_.pointsPerStroke) + " points in one stroke");
                    return nullptr;
                }
                // When the match is an object of another kind, addpenPacket refuses, and the piece
                // is dropped instead of being stored as a new object.
                auto added = obj->addpenPacket(packet);
                if (added) {
                    // pointsBefore is passed as the first new point, so listeners can draw only
                    // the added part.
                    notify(KVRDrawStoreChange::Kind::Extended, packet.contentName, position, pointsBefore);
                    return obj.get();
                }
                logDropped(added.reason());
                return nullptr;
            }
        }
    }
    auto object = std::make_shared<KVRDrawObject>();
    auto index = object->setPacket(packet);
    if (!index) {
        logDropped(index.reason());
        return nullptr;
    }
    // A mode that makes no object reports -1. Any index below 1 is left unstored, and it is
    // neither logged nor counted as a drop.
    if (*index < 1) return nullptr;
    return append(packet.contentName, std::move(object));
}

// Matches on index alone, whatever the owner, and notifies Changed only for the objects that fn
// reports as changed.
void KVRDrawObjectManager::forEachWithIndex(const std::string& contentName, DrawObjectList& list, int64_t index,
                                            const std::function<bool(KVRDrawObject&)>& fn) {
    // By position: a side effect never changes the list's length, but stay safe if one ever does.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->objectIdx() == index && fn(*list[i])) notify(KVRDrawStoreChange::Kind::Changed, contentName, i);
}

void KVRDrawObjectManager::moveAll(const std::string& contentName, DrawObjectList& list, int64_t index, int32_t dx,
                                   int32_t dy) {
    forEachWithIndex(contentName, list, index, [&](KVRDrawObject& o) {
        // A zero offset, or an object without a bounding box, counts as unchanged and is not
        // notified.
        if ((dx == 0 && dy == 0) || !o.boundingBox()) return false;
        o.moveObject(dx, dy);
        return true;
    });
}

KVRDrawObject* KVRDrawObjectManager::setAction(std::span<const uint8_t> docPacket) {
    auto parsed = KVRDocPacket::parse(docPacket);
    if (!parsed) {
        logDropped(parsed.reason());
        return nullptr;
    }
    return setAction(*parsed);
}

KVRDrawObject* KVRDrawObjectManager::setAction(const KVRDocPacket::Parsed& packet) {
    auto it = pageDrawInfoList_.find(packet.contentName);
    // Actions for a content with no list are ignored before they are decoded, so even a move or
    // removal record is left unstored.
    if (it == pageDrawInfoList_.end()) return nullptr;
    auto a = KVRActionRecord::decode(packet.record);
    if (!a) {
        logDropped(a.reason());
        return nullptr;
    }
    auto& list = it->second;
    auto negated = [](double v) { return truncated32(-v); };
    switch (a->action) {
        case DrawActionUndo:
        case DrawActionRedo: {
            const bool show = a->action == DrawActionRedo;
            const std::string& content = packet.contentName;
            // Every object in the content that carries the action's index is shown or hidden,
            // whoever owns it. Undo and redo store no record of their own.
            forEachWithIndex(content, list, a->index, [&](KVRDrawObject& o) {
                const bool wasShown = o.isShowObject();
                o.showObject(show);
                // Only a real change moves the targets: two users undoing one move at once move it back once.
                if (wasShown == o.isShowObject()) return false;
                const auto* rec = o.drawMode() == DrawModeMove ? o.object<KVRDrawObjectMove>() : nullptr;
                if (!rec) return true;
                // A move record of (7, -3) moves its targets by (7, -3) again on redo and by (-7,
                // 3) on undo. The targets are found by the index the record holds.
                const KVRPoint d = rec->getMovePoint();
                if (show)
                    moveAll(content, list, rec->getTargetObjectIdx(), truncated32(d.x), truncated32(d.y));
                else
                    moveAll(content, list, rec->getTargetObjectIdx(), negated(d.x), negated(d.y));
                return true;
            });
            return nullptr;
        }
        case DrawActionRemove: {
            // Targets are hidden by targetIdx. A target counts as changed only if it was shown, so
            // a repeated removal notifies nothing.
            forEachWithIndex(packet.contentName, list, a->targetIdx, [](KVRDrawObject& o) {
                const bool wasShown = o.isShowObject();
                o.showObject(false);
                return wasShown;
            });
            auto object = std::make_shared<KVRDrawObject>();
            // The removal record itself is then stored from the same packet, under the same caps
            // as any other record.
            auto index = object->setPacket(packet);
            if (!index || *index < 1) return nullptr;
            return append(packet.contentName, std::move(object));
        }
        case DrawActionMove: {
            // The targets move first. The move record is stored afterwards, so a later undo or
            // redo of its index can reverse or repeat the offset.
            moveAll(packet.contentName, list, a->targetIdx, a->dx, a->dy);
            auto object = std::make_shared<KVRDrawObject>();
            auto index = object->setPacket(packet);
            if (!index || *index < 1) return nullptr;
            return append(packet.contentName, std::move(object));
        }
        default: return nullptr;
    }
}

void KVRDrawObjectManager::removeContentObjects(const std::string& contentName) {
    auto it = pageDrawInfoList_.find(contentName);
    if (it == pageDrawInfoList_.end()) return;
    const std::string name = contentName;  // the caller's may be the erased key
    // The list's size is subtracted before erasing, so objectsInAll_ stays equal to the sum of all
    // list sizes.
    objectsInAll_ -= it->second.size();
    pageDrawInfoList_.erase(it);
    capLogged_.erase(name);
    notify(KVRDrawStoreChange::Kind::Dropped, name);
}

size_t KVRDrawObjectManager::getObjectCount(const std::string& contentName) const {
    auto it = pageDrawInfoList_.find(contentName);
    return it == pageDrawInfoList_.end() ? 0 : it->second.size();
}

const KVRDrawObject* KVRDrawObjectManager::getObject(const std::string& contentName, size_t position) const {
    auto it = pageDrawInfoList_.find(contentName);
    if (it == pageDrawInfoList_.end() || position >= it->second.size()) return nullptr;
    return it->second[position].get();
}

KVRDrawRect KVRDrawObjectManager::hitTestEx(KVRPoint point, KVRPoint offset) {
    // The selection is cleared first, so a miss, or a current content with no list, leaves nothing
    // selected.
    selectedDrawObject_.reset();
    auto it = pageDrawInfoList_.find(currntDocFileName_);
    if (it == pageDrawInfoList_.end()) return {};
    // Lists are painted in order, so walking from the newest object means the drawing on top wins
    // where drawings overlap.
    for (auto obj = it->second.rbegin(); obj != it->second.rend(); ++obj) {
        const KVRDrawRect r = (*obj)->hitTestEx(point, offset);
        if (r.isEmpty()) continue;
        selectedDrawObject_ = *obj;
        return r;
    }
    return {};
}
