#pragma once
// The main toolbar's rules as data: which buttons are placed, shown and enabled, their tooltips and
// titles, and the conference mode a view button asks for. The toolbar widget applies them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/KVRRect.h"

namespace KVRToolbarModel {
enum Button : int {
    Mic = 0,
    Speaker = 1,
    RecordStart = 2,
    RecordStop = 3,
    VideoView = 4,
    DocShare = 5,
    WebShare = 6,
    ScreenType = 7
};
constexpr int kButtonCount = 8;
// Buttons 0 to 6 take part in enabling; the screen type button is shown or not, never disabled.
constexpr int kEnabledButtons = 7;
// The video wall's screen types, in the order of the screen type menu.
constexpr std::array<int64_t, 9> kScreenTypes = {2, 3, 4, 7, 8, 13, 17, 20, 49};
// The view-selecting part of the conference mode; the bits above it are flags (0x20: a close-up runs).
constexpr int64_t kViewModeMask = 0x0F;
constexpr int64_t kUserTypeLecturer = 100;
constexpr int64_t kUserTypeMonitor = 101;

// Frames by tag; nothing for a button that is not placed.
std::array<std::optional<KVRRect>, kButtonCount> buttonFrames(KVRRoomKind kind);
KVRRect clockFrame();

// Enabling by the view part of the conference mode: the button of the view on show is off. A view part
// without a row (3 to 15) disables no view button. While a close-up runs the view buttons are off; the
// start button is off while recording, the stop button while not.
std::array<bool, kEnabledButtons> enabling(int64_t confMode, bool closeUpRunning, bool recording);

struct Visibility {
    std::array<bool, kButtonCount> buttons{};
    bool clock = false;
};
// The screen type button only where it is placed (conference layout) and for a user who may change the
// room's state: for anyone else its every choice would be refused.
Visibility visibility(KVRRoomKind kind, bool recordPermission, int64_t userType, bool ctrlPermission);

// The menu of the screen type button: "IDS_CONF_TYPE_07" and "tool_conf_type_07" for type 7.
std::string screenTypeTitleKey(int64_t type);
std::string screenTypeImage(int64_t type);

// Tooltip (buttons 0 to 3 and 7) and title (buttons 4 to 6) keys; empty where the button has none.
std::string tooltipKey(int tag);
std::string titleKey(int tag);

// The mode a view button (4, 5, 6) asks for: the current mode with its view part replaced by 2, 0 or 1.
// Nothing for another tag or a negative result.
std::optional<int64_t> modeForViewButton(int64_t currentMode, int tag);
}  // namespace KVRToolbarModel
