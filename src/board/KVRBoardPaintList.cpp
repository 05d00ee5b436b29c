/*
 * Keeps paint items for one content in step with the draw store. The first read builds them lazily
 * from the manager's objects through the renderer, and records each item's bounds in a spatial
 * index at the same position. Store notifications then replace or append items in place and record
 * damage in `changes_`, which the layer drains with takeChanges. `rebuild` only marks the list
 * stale and asks for a full repaint; the items are made again on the next read.
 */
#include "board/KVRBoardPaintList.h"

#include <algorithm>
#include <utility>

#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawRecords.h"

namespace {
// Bounding box of both; for example, {0,0,10,10} and {5,5,10,10} give {0,0,15,15}.
KVRDrawRect united(const KVRDrawRect& a, const KVRDrawRect& b) {
    const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y};
}
// Edges that only touch count as meeting, so adjacent areas merge too.
bool meets(const KVRDrawRect& a, const KVRDrawRect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// The page area a stroke's points from `first` on cover, with the last point before them (the join
// that a new piece turns its old end into), widened by `reach`.
std::optional<KVRDrawRect> pieceArea(const KVRDrawObjectStroke& stroke, size_t first, double reach) {
    const auto& points = stroke.strokeData();
    // Walks back past stroke-end markers to the last real point before `first`, so the join to the
    // old end is covered; when `first` is 0 it stays at 0.
    size_t from = std::min(first, points.size());
    while (from > 0) {
        --from;
        if (!KVRDrawWire::isStrokeEnd(points[from])) break;
    }
    std::optional<KVRDrawRect> box;
    for (size_t i = from; i < points.size(); ++i) {
        const KVRPoint& p = points[i];
        if (KVRDrawWire::isStrokeEnd(p)) continue;
        // Each point contributes a square of side 2·reach centred on it.
        const KVRDrawRect r{p.x - reach, p.y - reach, 2 * reach, 2 * reach};
        box = box ? united(*box, r) : r;
    }
    return box;
}
}  // namespace

KVRBoardPaintList::KVRBoardPaintList(std::shared_ptr<KVRDrawObjectManager> manager,
                                     const KVRDrawObjectRenderer& renderer)
    : manager_(std::move(manager)), renderer_(renderer) {
    // Without a manager there is no subscription, and each build ends with an empty list.
    if (manager_) subscription_ = manager_->subscribe(this);
}

KVRBoardPaintList::~KVRBoardPaintList() = default;

void KVRBoardPaintList::show(const std::string& contentName, KVRDrawRect extent) {
    content_ = contentName;
    extent_ = extent;
    rebuild();
}

void KVRBoardPaintList::rebuild() {
    // Nothing is made here; ensureBuilt makes the items on the next read.
    built_ = false;
    items_.clear();
    changes_ = {};
    changes_.all = true;
}

void KVRBoardPaintList::ensureBuilt() const {
    if (built_) return;
    built_ = true;
    items_.clear();
    // The index is made afresh for the current extent, since `show` may have changed it.
    index_ = KVRBoardSpatialIndex(extent_);
    if (!manager_) return;
    const size_t count = manager_->getObjectCount(content_);
    items_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        items_.push_back(renderer_.prepare(*manager_->getObject(content_, i)));
        // Index positions equal positions in `items_`, which is what query results are used as.
        index_.set(i, items_.back()->bounds());
    }
}

const KVRBoardPaintList::Items& KVRBoardPaintList::items() const {
    ensureBuilt();
    return items_;
}

KVRBoardPaintList::Items KVRBoardPaintList::itemsIn(const KVRDrawRect& area) const {
    ensureBuilt();
    Items found;
    for (size_t i : index_.query(area)) found.push_back(items_[i]);
    return found;
}

KVRBoardPaintList::Items KVRBoardPaintList::itemsIn(std::span<const KVRDrawRect> areas, size_t before) const {
    ensureBuilt();
    // An item met by several areas is found several times. Sorting and removing duplicates keeps
    // it once and in drawing order; for example, {3,1,1,5} becomes {1,3,5}.
    std::vector<size_t> positions;
    for (const KVRDrawRect& area : areas)
        for (size_t i : index_.query(area))
            if (i < before) positions.push_back(i);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    Items found;
    found.reserve(positions.size());
    for (size_t i : positions) found.push_back(items_[i]);
    return found;
}

void KVRBoardPaintList::refreshPictures() {
    // Before the first build there is nothing to remake; the build will prepare the pictures then.
    if (!built_) return;
    for (size_t i = 0; i < items_.size(); ++i)
        if (const auto* o = manager_->getObject(content_, i); o && o->object<KVRDrawObjectPicture>())
            remake(i, 0, false);
}

// Hands over everything gathered so far and leaves an empty set in its place.
KVRBoardPaintList::Changes KVRBoardPaintList::takeChanges() { return std::exchange(changes_, {}); }

void KVRBoardPaintList::damage(const std::optional<KVRDrawRect>& area) {
    // A null area adds nothing, and once everything repaints, single areas are not needed.
    if (!area || changes_.all) return;
    // Areas that meet are repainted as one: fewer passes over the drawings they share.
    KVRDrawRect merged = *area;
    // Each stored area that meets the growing one is absorbed and removed; for example,
    // {0,0,10,10} and a new {10,0,5,5} become {0,0,15,10}.
    for (auto it = changes_.repaint.begin(); it != changes_.repaint.end();) {
        if (meets(*it, merged)) {
            merged = united(*it, merged);
            it = changes_.repaint.erase(it);
        } else {
            ++it;
        }
    }
    changes_.repaint.push_back(merged);
}

void KVRBoardPaintList::remake(size_t position, size_t firstNewPoint, bool extended) {
    const KVRDrawObject* object = manager_->getObject(content_, position);
    // An object missing, or a position beyond the list, means the list is out of step with the
    // store, so everything is made again.
    if (!object || position >= items_.size()) {
        rebuild();
        return;
    }
    auto old = items_[position];
    auto made = renderer_.prepare(*object);
    items_[position] = made;
    index_.set(position, made->bounds());
    // The item and the index are still updated, but a full repaint makes area damage pointless.
    if (changes_.all) return;
    const auto* stroke = object->object<KVRDrawObjectStroke>();
    // An extended stroke in the same style only needs its new piece painted; otherwise the old
    // bounds clear what it was and the new bounds paint what it is.
    if (extended && stroke && old->bounds() && made->bounds() && old->sameStyle(*made)) {
        damage(pieceArea(*stroke, firstNewPoint, made->reach()));
        return;
    }
    damage(old->bounds());
    damage(made->bounds());
}

void KVRBoardPaintList::drawStoreChanged(const KVRDrawStoreChange& change) {
    // Changes to contents other than the one shown are ignored.
    if (change.contentName != content_) return;
    using Kind = KVRDrawStoreChange::Kind;
    if (change.kind == Kind::Dropped) {
        rebuild();
        return;
    }
    // Not built yet: the build takes the store as it is then.
    if (!built_) return;
    switch (change.kind) {
        case Kind::Appended:
            // An append must land just past the last item; anything else means a missed change.
            if (change.position != items_.size()) {
                rebuild();
                return;
            }
            items_.push_back(renderer_.prepare(*manager_->getObject(content_, change.position)));
            index_.set(change.position, items_.back()->bounds());
            // Appended items are painted on top without repainting what lies under them.
            if (!changes_.all) changes_.appended.push_back(change.position);
            break;
        case Kind::Extended: remake(change.position, change.firstNewPoint, true); break;
        case Kind::Changed: remake(change.position, 0, false); break;
        case Kind::Dropped: break;
    }
}
