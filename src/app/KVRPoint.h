#pragma once
// One point as doubles: page coordinates on the board, view coordinates for menus.
struct KVRPoint {
    double x = 0;
    double y = 0;

    bool operator==(const KVRPoint&) const = default;
};
