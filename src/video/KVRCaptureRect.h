#pragma once
// The rectangle a drag on the photograph selects: from the two corner points in view coordinates, turned
// into whole numbers, in either drag direction, clipped to the picture. A click or a sliver (under 4
// pixels either way) selects nothing, so the user keeps selecting instead of sending an empty picture.
#include <cstdint>
#include <optional>

struct KVRCapturePoint {
    double x = 0;
    double y = 0;
};

struct KVRCaptureRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const KVRCaptureRect&) const = default;
};

namespace KVRCaptureRectSelection {
inline constexpr int64_t kMinimumSide = 4;
// Nothing for a click, a sliver, a drag wholly outside the picture or a point that is not a number.
std::optional<KVRCaptureRect> normalised(KVRCapturePoint start, KVRCapturePoint end, int64_t pictureWidth,
                                         int64_t pictureHeight);
}  // namespace KVRCaptureRectSelection
