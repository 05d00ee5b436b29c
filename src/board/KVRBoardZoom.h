#pragma once
// The board's zoom list: index → label key and mode. The three fit modes come first; the rest are
// fixed factors. The toolbar offers a room-type subset of it.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace KVRBoardZoom {
enum class Mode { FitPage, FitWidth, FitHeight, Fixed };

struct Entry {
    std::string_view label;  // a localization key for the fit modes, the percentage otherwise
    Mode mode;
    double factor;  // for Fixed only
};

inline constexpr std::array<Entry, 14> kList{{
    {"IDS_ZOOM_PAGE", Mode::FitPage, 1.0},
    {"IDS_ZOOM_WIDTH", Mode::FitWidth, 1.0},
    {"IDS_ZOOM_HEIGHT", Mode::FitHeight, 1.0},
    {"10%", Mode::Fixed, 0.1},
    {"25%", Mode::Fixed, 0.25},
    {"50%", Mode::Fixed, 0.5},
    {"75%", Mode::Fixed, 0.75},
    {"100%", Mode::Fixed, 1.0},
    {"110%", Mode::Fixed, 1.1},
    {"120%", Mode::Fixed, 1.2},
    {"130%", Mode::Fixed, 1.3},
    {"140%", Mode::Fixed, 1.4},
    {"150%", Mode::Fixed, 1.5},
    {"200%", Mode::Fixed, 2.0},
}};
inline constexpr int64_t kFitWidth = 1;
inline constexpr int64_t kHundredPercent = 7;

// An index outside the list reads as 100 %, so a bad stored value never picks a fit mode by accident.
inline const Entry& entry(int64_t index) {
    return index >= 0 && index < static_cast<int64_t>(kList.size()) ? kList[static_cast<size_t>(index)]
                                                                    : kList[kHundredPercent];
}

// The indexes the toolbar's zoom menu lists: the learning-portal seminar keeps to readable sizes.
inline std::vector<int64_t> menuIndexes(bool seminar) {
    if (seminar) return {0, 1, 2, 6, 7, 8, 9, 10, 11, 12};
    return {0, 1, 2, 3, 4, 5, 6, 7, 12, 13};
}
}  // namespace KVRBoardZoom
