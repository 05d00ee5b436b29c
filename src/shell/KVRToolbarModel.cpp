/*
 * Turns room kind, conference mode, roles and recording state into the toolbar's layout,
 * visibility and enabling, plus the string keys and image names the toolbar widget looks up. Every
 * function is free and keeps no state, so callers may ask in any order and ask again after any
 * change. Button tags index every array here. The enabling array covers only tags 0 to 6, so the
 * screen type tag must not be used with it. The view part of the conference mode is its low four
 * bits: enabling reads them, and modeForViewButton rewrites them while keeping the flag bits
 * above.
 */
#include "shell/KVRToolbarModel.h"

namespace KVRToolbarModel {

std::array<std::optional<KVRRect>, kButtonCount> buttonFrames(KVRRoomKind kind) {
    // The seminar layout leaves the video view and screen type slots empty, and the seminar
    // visibility hides the video view button to match.
    if (kind == KVRRoomKind::Seminar)
        return {KVRRect{10, 5, 21, 23}, KVRRect{30, 5, 21, 23},  KVRRect{55, 5, 21, 23},  KVRRect{72, 5, 21, 23},
                std::nullopt,           KVRRect{248, 5, 88, 28}, KVRRect{334, 5, 88, 28}, std::nullopt};
    return {KVRRect{10, 5, 21, 23},  KVRRect{35, 5, 21, 23},  KVRRect{55, 5, 21, 23},  KVRRect{72, 5, 21, 23},
            KVRRect{193, 5, 88, 28}, KVRRect{280, 5, 88, 28}, KVRRect{367, 5, 88, 28}, KVRRect{461, 5, 28, 28}};
}

KVRRect clockFrame() { return {95, 6, 100, 20}; }

std::array<bool, kEnabledButtons> enabling(int64_t confMode, bool closeUpRunning, bool recording) {
    std::array<bool, kEnabledButtons> on;
    on.fill(true);
    // Only the low four bits choose the view. Mode 0x21 has view part 1, so the web share button
    // is off and the 0x20 flag is ignored here; the caller reports a running close-up through
    // closeUpRunning instead.
    switch (confMode & kViewModeMask) {
        case 0: on[DocShare] = false; break;
        case 1: on[WebShare] = false; break;
        case 2: on[VideoView] = false; break;
        default: break;
    }
    // A close-up turns every view button off, whatever the view part said.
    if (closeUpRunning) on[VideoView] = on[DocShare] = on[WebShare] = false;
    // Exactly one of the two record buttons stays enabled.
    if (recording)
        on[RecordStart] = false;
    else
        on[RecordStop] = false;
    return on;
}

Visibility visibility(KVRRoomKind kind, bool recordPermission, int64_t userType, bool ctrlPermission) {
    Visibility v;
    v.buttons.fill(true);
    // The button is placed only in the conference layout, so only there can it show.
    v.buttons[ScreenType] = kind == KVRRoomKind::Conference && ctrlPermission;
    if (kind == KVRRoomKind::Seminar) v.buttons[VideoView] = false;
    // A monitor may record in both layouts, a lecturer only in a conference; recordPermission
    // alone also shows the clock.
    const bool recordingRole =
        userType == kUserTypeMonitor || (kind == KVRRoomKind::Conference && userType == kUserTypeLecturer);
    v.buttons[RecordStart] = v.buttons[RecordStop] = recordPermission || recordingRole;
    v.clock = recordPermission;
    return v;
}

namespace {
// Pads a single digit with a leading zero: 7 gives "07", and 49 stays "49".
std::string twoDigits(int64_t type) {
    std::string n = std::to_string(type);
    return n.size() < 2 ? "0" + n : n;
}
}  // namespace

std::string screenTypeTitleKey(int64_t type) { return "IDS_CONF_TYPE_" + twoDigits(type); }
std::string screenTypeImage(int64_t type) { return "tool_conf_type_" + twoDigits(type); }

std::string tooltipKey(int tag) {
    switch (tag) {
        case Mic: return "IDS_MIKE";
        case Speaker: return "IDS_SPEAKER";
        case RecordStart: return "IDS_RECORD_START";
        case RecordStop: return "IDS_RECORD_STOP";
        case ScreenType: return "IDS_SCREEN_TYPE";
        default: return {};
    }
}

std::string titleKey(int tag) {
    switch (tag) {
        case VideoView: return "IDS_VIDEO_VIEW";
        case DocShare: return "IDS_DOC_SHARE";
        case WebShare: return "IDS_WEB_SHARE";
        default: return {};
    }
}

std::optional<int64_t> modeForViewButton(int64_t currentMode, int tag) {
    int64_t view = 0;
    switch (tag) {
        case VideoView: view = 2; break;
        case DocShare: view = 0; break;
        case WebShare: view = 1; break;
        default: return std::nullopt;
    }
    // Clears the view part and puts in the new one: mode 0x21 with the video view tag gives 0x20 |
    // 2 = 0x22.
    const int64_t mode = (currentMode & ~kViewModeMask) | view;
    // A negative mode keeps its sign bit through the mask, so it yields nothing instead of a mode.
    if (mode < 0) return std::nullopt;
    return mode;
}

}  // namespace KVRToolbarModel
