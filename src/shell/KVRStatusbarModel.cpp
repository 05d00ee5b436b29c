/*
 * Describes the status bar's buttons for each room kind: how many there are, where they sit, which
 * are shown for the user's rights, and which image and tooltip key each takes from the panel
 * state. buttonFrames, visibility, images and tooltips return their lists in the same button-tag
 * order, so entry i of each belongs to the same button. The file also decides whether the extern
 * video and leave buttons are enabled.
 */
#include "shell/KVRStatusbarModel.h"

namespace KVRStatusbarModel {
namespace {
const char* onOff(bool on, const char* onName, const char* offName) { return on ? onName : offName; }
}  // namespace

int buttonCount(KVRRoomKind kind) { return kind == KVRRoomKind::Seminar ? kSeminarButtons : kConferenceButtons; }

std::vector<KVRRect> buttonFrames(KVRRoomKind kind, int barWidth) {
    std::vector<int> xs;
    if (kind == KVRRoomKind::Seminar)
        xs = {10, 40, 70, 100, 130, 330, 356, barWidth - 58, barWidth - 28};
    else
        xs = {10, 40, 70, 100, 130};
    std::vector<KVRRect> frames;
    for (int x : xs) frames.push_back(KVRRect::clamped(x, kButtonY, kButtonSize, kButtonSize));
    return frames;
}

std::optional<KVRRect> talkStatusFrame(KVRRoomKind kind, int barWidth) {
    if (kind == KVRRoomKind::Seminar) return std::nullopt;
    // The talk status text fills the gap after the fifth button and leaves 40 pixels on the right:
    // barWidth 800 gives a field 600 wide starting at x 160.
    return KVRRect::clamped(160, 4, barWidth - 200, 20);
}

std::vector<bool> visibility(KVRRoomKind kind, bool ctrlPermission, bool monitor) {
    if (kind == KVRRoomKind::Conference) return std::vector<bool>(kConferenceButtons, true);
    std::vector<bool> shown(kSeminarButtons, false);
    for (int tag = 0; tag < kSeminarButtons; ++tag) {
        // Tags up to ChangeOwner are lecturer tools, and SwapBoardVideo and FullVideo are student
        // tools; all other tags are shown to everyone. A user with control sees everything but the
        // student tools, and a user without control sees everything but the lecturer tools.
        const bool lecturerTool = tag <= ChangeOwner;
        const bool studentTool = tag == SwapBoardVideo || tag == FullVideo;
        shown[tag] = ctrlPermission ? !studentTool : !lecturerTool;
    }
    // Applied after the rights, so a monitor always gets the change-owner button and never the two
    // student tools, whatever ctrlPermission says.
    if (monitor) {
        shown[ChangeOwner] = true;
        shown[SwapBoardVideo] = shown[FullVideo] = false;
    }
    return shown;
}

std::vector<std::string> images(KVRRoomKind kind, const PanelState& s) {
    // In the seminar layout the chat image follows chatOn, not chatShown, and the buttons from the
    // fourth on have fixed images.
    if (kind == KVRRoomKind::Seminar)
        return {onOff(s.chatOn, "support_show_chat_on", "support_show_chat_off"),
                onOff(s.usersShown, "support_show_user_on", "support_show_user_off"),
                onOff(s.shareShown, "support_show_share_on", "support_show_share_off"),
                "support_learn",
                "support_lecturer",
                "support_video_pip",
                "support_video",
                "support_guide",
                "support_room_leave"};
    return {onOff(s.filesShown, "support_show_data_on", "support_show_data_off"),
            onOff(s.usersShown, "support_show_user_on", "support_show_user_off"),
            onOff(s.shareShown, "support_show_share_on", "support_show_share_off"),
            onOff(s.chatShown, "support_show_chat_on", "support_show_chat_off"), "support_show_vi_pop_on"};
}

std::vector<std::string> tooltips(KVRRoomKind kind, const PanelState& s) {
    const std::string users = onOff(s.usersShown, "IDS_HIDE_USERS", "IDS_SHOW_USERS");
    const std::string share = onOff(s.shareShown, "IDS_HIDE_SHARE", "IDS_SHOW_SHARE");
    if (kind == KVRRoomKind::Seminar)
        // The lecturer's and the students' tools have tooltips of their own: a panel key would tell the
        // user that the button hides the chat or the video.
        return {onOff(s.chatOn, "IDS_CHATTIN_OFF", "IDS_CHATTIN_ON"),
                users,
                share,
                "IDS_TIP_LEARN_STATUS",
                "IDS_TIP_CHANGE_OWNER",
                "IDS_TIP_SWAP_BOARD_VIDEO",
                "IDS_TIP_FULL_VIDEO",
                "IDS_TIP_HELP",
                "IDS_TIP_LEAVE_ROOM"};
    return {onOff(s.filesShown, "IDS_HIDE_DATA", "IDS_SHOW_DATA"), users, share,
            onOff(s.chatShown, "IDS_HIDE_CHAT", "IDS_SHOW_CHAT"), "IDS_HIDE_VIDEO"};
}

std::optional<bool> externVideoEnabled(int64_t confMode) {
    // Only the low four bits are the mode, so 0x21 counts as mode 1 and enables the button; modes
    // 3 to 15 give nothing.
    switch (confMode & 0x0F) {
        case 0:
        case 1: return true;
        case 2: return false;
        default: return std::nullopt;
    }
}

// Leaving is disabled for as long as a recording runs.
bool leaveEnabled(bool recording) { return !recording; }
}  // namespace KVRStatusbarModel
