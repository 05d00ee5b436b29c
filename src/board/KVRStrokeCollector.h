#pragma once
// Turns the points of one pen, highlighter or eraser gesture into the pieces that are sent while it is
// drawn: every 10 points a piece goes out and the next one starts with its last point, so consecutive
// pieces share a point; the release sends what is left as the last piece (the sender appends the end
// marker). Each stroke's index is the current second plus a counter that grows by 10 per stroke.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/KVRPoint.h"
#include "platform/KVRClock.h"

class KVRStrokeCollector {
public:
    static constexpr size_t kPiecePoints = 10;
    struct Piece {
        std::vector<KVRPoint> points;
        bool last = false;
    };

    explicit KVRStrokeCollector(KVRWallClock clock) : clock_(std::move(clock)) {}

    // Starts a stroke at the press point and answers its index.
    int64_t begin(KVRPoint point);
    // A piece to send when this point completes 10.
    std::optional<Piece> add(KVRPoint point);
    // The last piece (at least the press point); nothing when no stroke was begun.
    std::optional<Piece> end();

    bool isActive() const { return active_; }
    int64_t objectIdx() const { return objectIdx_; }
    int64_t counter() const { return counter_; }

private:
    KVRWallClock clock_;
    std::vector<KVRPoint> collected_;
    int64_t counter_ = 0;
    int64_t objectIdx_ = -1;
    bool active_ = false;
};
