/*
 * A grid index that maps page areas to drawing positions. set removes a drawing's old cells before
 * entering its new bounds, so a position is listed in a cell only while its bounds are stored.
 * This is what lets query read the bounds of every position it finds.
 */
#include "board/KVRBoardSpatialIndex.h"

#include <algorithm>
#include <cmath>

namespace {
bool meets(const KVRDrawRect& a, const KVRDrawRect& b) {
    // Touching edges count as meeting: two rects sharing just the line x = 10 meet.
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}
bool finite(const KVRDrawRect& r) {
    // NaN fails both the isfinite tests and the comparisons, and a negative width or height is
    // refused as well.
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           r.width >= 0 && r.height >= 0;
}
}  // namespace

KVRBoardSpatialIndex::KVRBoardSpatialIndex(KVRDrawRect extent, double cellSide) : extent_(extent) {
    if (!finite(extent_) || extent_.width <= 0 || extent_.height <= 0) extent_ = {0, 0, 1, 1};
    // The negated test also catches NaN, which compares false both ways.
    if (!(cellSide > 0)) cellSide = 64;
    // A 826 by 1143 page with the default 64-unit side gets 13 columns and 18 rows, each about
    // 63.5 units. A 100000-unit width is held at 128 columns.
    columns_ = std::clamp(static_cast<int>(std::ceil(extent_.width / cellSide)), 1, kMaxCellsPerSide);
    rows_ = std::clamp(static_cast<int>(std::ceil(extent_.height / cellSide)), 1, kMaxCellsPerSide);
    cellWidth_ = extent_.width / columns_;
    cellHeight_ = extent_.height / rows_;
    cells_.resize(static_cast<size_t>(columns_) * rows_);
}

void KVRBoardSpatialIndex::clear() {
    for (auto& c : cells_) c.clear();
    bounds_.clear();
}

int KVRBoardSpatialIndex::column(double x) const {
    const double c = std::floor((x - extent_.x) / cellWidth_);
    // Clamping puts coordinates before or beyond the extent into the first or last cell. It also
    // puts the right edge itself, which would compute as column columns_, into the last cell.
    return static_cast<int>(std::clamp(c, 0.0, double(columns_ - 1)));
}

int KVRBoardSpatialIndex::row(double y) const {
    const double r = std::floor((y - extent_.y) / cellHeight_);
    return static_cast<int>(std::clamp(r, 0.0, double(rows_ - 1)));
}

KVRBoardSpatialIndex::Cells KVRBoardSpatialIndex::cellsOf(const KVRDrawRect& r) const {
    return {column(r.x), row(r.y), column(r.x + r.width), row(r.y + r.height)};
}

std::optional<KVRDrawRect> KVRBoardSpatialIndex::bounds(size_t position) const {
    return position < bounds_.size() ? bounds_[position] : std::nullopt;
}

void KVRBoardSpatialIndex::set(size_t position, std::optional<KVRDrawRect> bounds) {
    // Positions are stored in cells as 32-bit ids, so a larger one is ignored rather than
    // truncated.
    if (position > UINT32_MAX) return;
    // A non-finite rect is treated as no bounds, so the drawing is taken out instead of entered.
    if (bounds && !finite(*bounds)) bounds.reset();
    if (position >= bounds_.size()) bounds_.resize(position + 1);
    const auto id = static_cast<uint32_t>(position);
    if (const auto& old = bounds_[position]) {
        const Cells c = cellsOf(*old);
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x) {
                auto& v = cell(x, y);
                // Cells are kept ascending, so the old id is found by binary search.
                auto it = std::lower_bound(v.begin(), v.end(), id);
                if (it != v.end() && *it == id) v.erase(it);
            }
    }
    bounds_[position] = bounds;
    if (!bounds) return;
    const Cells c = cellsOf(*bounds);
    for (int y = c.y0; y <= c.y1; ++y)
        for (int x = c.x0; x <= c.x1; ++x) {
            auto& v = cell(x, y);
            // Drawings mostly arrive newest last, so this is nearly always an append.
            if (v.empty() || v.back() < id)
                v.push_back(id);
            else if (auto it = std::lower_bound(v.begin(), v.end(), id); it == v.end() || *it != id)
                v.insert(it, id);
        }
}

std::vector<size_t> KVRBoardSpatialIndex::query(const KVRDrawRect& area) const {
    std::vector<size_t> found;
    if (!finite(area)) return found;
    const Cells c = cellsOf(area);
    for (int y = c.y0; y <= c.y1; ++y)
        for (int x = c.x0; x <= c.x1; ++x)
            for (uint32_t id : cell(x, y))
                if (meets(*bounds_[id], area)) found.push_back(id);
    // Sorting removes those repeats and gives ascending positions, which are oldest first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}
