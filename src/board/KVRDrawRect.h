#pragma once
// A rectangle in page or board view coordinates (doubles, y downwards).
#include <algorithm>
#include <cmath>

struct KVRDrawRect {
    double x = 0, y = 0, width = 0, height = 0;

    bool operator==(const KVRDrawRect&) const = default;
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    // Edges included.
    bool contains(double px, double py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }
    KVRDrawRect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }

    // From an integer quadruple (left, top, right, bottom) in either order.
    static KVRDrawRect fromRECT(double left, double top, double right, double bottom) {
        return {std::min(left, right), std::min(top, bottom), std::fabs(right - left), std::fabs(bottom - top)};
    }
};
