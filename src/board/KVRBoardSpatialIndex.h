#pragma once
// A uniform grid over a page: which drawings (by their place in the content's list) may paint into an
// area, so a change repaints only the drawings it touches instead of the whole page. Bounds are in page
// coordinates; what lies beyond the grid's extent is kept in its border cells, so no coordinate a peer
// sends can make the grid grow. Main thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/KVRDrawRect.h"

class KVRBoardSpatialIndex {
public:
    // About `cellSide` page units a cell, at most kMaxCellsPerSide cells a side.
    explicit KVRBoardSpatialIndex(KVRDrawRect extent = {0, 0, 1, 1}, double cellSide = 64);

    void clear();
    // Enters, moves or (with nothing) takes out the drawing at `position`.
    void set(size_t position, std::optional<KVRDrawRect> bounds);
    std::optional<KVRDrawRect> bounds(size_t position) const;
    // The drawings whose bounds meet `area` (edges touching count), oldest first.
    std::vector<size_t> query(const KVRDrawRect& area) const;
    size_t size() const { return bounds_.size(); }

    static constexpr int kMaxCellsPerSide = 128;

private:
    struct Cells {
        int x0, y0, x1, y1;
    };
    Cells cellsOf(const KVRDrawRect& r) const;
    int column(double x) const;
    int row(double y) const;
    std::vector<uint32_t>& cell(int x, int y) { return cells_[static_cast<size_t>(y) * columns_ + x]; }
    const std::vector<uint32_t>& cell(int x, int y) const { return cells_[static_cast<size_t>(y) * columns_ + x]; }

    KVRDrawRect extent_;
    double cellWidth_ = 64, cellHeight_ = 64;
    int columns_ = 1, rows_ = 1;
    // Each cell's drawings, ascending.
    std::vector<std::vector<uint32_t>> cells_;
    std::vector<std::optional<KVRDrawRect>> bounds_;
};
