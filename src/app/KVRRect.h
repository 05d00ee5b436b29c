#pragma once
// Frames of the room's views in logical pixels, origin at the top left (the views use top-down
// coordinates). Whole pixels: the layouts divide and truncate as the panels are stacked.
#include <algorithm>

struct KVRSize {
    int width = 0;
    int height = 0;
};

struct KVRRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool contains(int px, int py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    bool operator==(const KVRRect&) const = default;

    // A window smaller than the fixed bars would give negative sizes and places; they stop at 0.
    static KVRRect clamped(int x, int y, int width, int height) {
        return {std::max(0, x), std::max(0, y), std::max(0, width), std::max(0, height)};
    }
};

// Which of the two room layouts: the seminar layout (launch parameter MST 9) or the conference layout.
enum class KVRRoomKind { Seminar, Conference };
