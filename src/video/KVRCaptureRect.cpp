/*
 * Turns a drag's two corner points into a rectangle on the picture: each coordinate is truncated
 * to a whole number, the corners are ordered so either drag direction works, then clamped to the
 * picture's bounds.
 */
#include "video/KVRCaptureRect.h"

#include <algorithm>
#include <cmath>

namespace {
// Whole numbers by truncation, as a cast does; far-off points are held to a range clipping handles.
std::optional<int64_t> whole(double v) {
    // Infinity or NaN gives nothing; the clamp keeps the cast within the integer's range.
    if (!std::isfinite(v)) return std::nullopt;
    return static_cast<int64_t>(std::clamp(v, -1e9, 1e9));
}
}  // namespace

std::optional<KVRCaptureRect> KVRCaptureRectSelection::normalised(KVRCapturePoint start, KVRCapturePoint end,
                                                                  int64_t pictureWidth, int64_t pictureHeight) {
    const auto x0 = whole(start.x), y0 = whole(start.y), x1 = whole(end.x), y1 = whole(end.y);
    if (!x0 || !y0 || !x1 || !y1 || pictureWidth <= 0 || pictureHeight <= 0) return std::nullopt;
    // Example on a 200 by 200 picture: from (100.7, 50) to (20.2, 300) gives x 20 to 100 and y 50
    // to 200, so {20, 50, 80, 150}.
    const int64_t left = std::clamp(std::min(*x0, *x1), int64_t{0}, pictureWidth);
    const int64_t right = std::clamp(std::max(*x0, *x1), int64_t{0}, pictureWidth);
    const int64_t top = std::clamp(std::min(*y0, *y1), int64_t{0}, pictureHeight);
    const int64_t bottom = std::clamp(std::max(*y0, *y1), int64_t{0}, pictureHeight);
    // A drag wholly beyond one edge clamps both sides to that edge, giving width or height 0 and
    // so nothing.
    if (right - left < kMinimumSide || bottom - top < kMinimumSide) return std::nullopt;
    return KVRCaptureRect{left, top, right - left, bottom - top};
}
