/*
 * Holds the points of the current stroke and cuts them into pieces. add fills the buffer up to
 * kPiecePoints and restarts it with the shared point; end hands over whatever is left.
 */
#include "board/KVRStrokeCollector.h"

#include <chrono>

int64_t KVRStrokeCollector::begin(KVRPoint point) {
    counter_ += 10;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
    // For example, a counter of 20 at second 1000 gives index 1020.
    objectIdx_ = counter_ + static_cast<int64_t>(seconds);
    // Any unfinished stroke's points are discarded.
    collected_.assign(1, point);
    active_ = true;
    return objectIdx_;
}

std::optional<KVRStrokeCollector::Piece> KVRStrokeCollector::add(KVRPoint point) {
    if (!active_) return std::nullopt;
    collected_.push_back(point);
    if (collected_.size() < kPiecePoints) return std::nullopt;
    Piece piece{collected_, false};
    // The point that completes a piece also starts the next, so each later piece adds 9 new
    // points.
    collected_.assign(1, point);
    return piece;
}

std::optional<KVRStrokeCollector::Piece> KVRStrokeCollector::end() {
    if (!active_) return std::nullopt;
    active_ = false;
    Piece piece{std::move(collected_), true};
    // Puts the moved-from vector back into a known empty state.
    collected_.clear();
    return piece;
}
