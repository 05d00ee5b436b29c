#pragma once
// The status bar's rules as data: button frames, which buttons a role sees, their images and tooltips
// after the panel flags and the chat switch, and which are enabled. The status bar widget applies them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/KVRRect.h"

namespace KVRStatusbarModel {
constexpr int kSeminarButtons = 9;
constexpr int kConferenceButtons = 5;
constexpr int kButtonSize = 20;
constexpr int kButtonY = 4;

enum SeminarButton : int {
    ChatSwitch = 0,
    SeminarUsers = 1,
    SeminarShare = 2,
    LearnStatus = 3,
    ChangeOwner = 4,
    SwapBoardVideo = 5,
    FullVideo = 6,
    Help = 7,
    Leave = 8
};
enum ConferenceButton : int { Files = 0, Users = 1, Share = 2, Chat = 3, ExternVideo = 4 };

int buttonCount(KVRRoomKind kind);
// Every button of the layout, by tag; the last two seminar buttons keep to the right edge.
std::vector<KVRRect> buttonFrames(KVRRoomKind kind, int barWidth);
// The push-to-talk text; the seminar layout does not place it.
std::optional<KVRRect> talkStatusFrame(KVRRoomKind kind, int barWidth);

// Seminar visibility by role: with room control tags 0-4, 7, 8; without it 5-8; a monitor always sees
// tag 4 and never 5 and 6. The conference layout shows every button.
std::vector<bool> visibility(KVRRoomKind kind, bool ctrlPermission, bool monitor);

// What the images and tooltips follow: the window manager's panel flags and the room's chat switch.
struct PanelState {
    bool filesShown = false;
    bool usersShown = false;
    bool shareShown = false;
    bool chatShown = false;
    bool chatOn = false;
};
std::vector<std::string> images(KVRRoomKind kind, const PanelState& state);
// A panel button's tooltip says what a click will do: show while hidden, hide while shown.
std::vector<std::string> tooltips(KVRRoomKind kind, const PanelState& state);

// The separate video window's button: on while the board or the web page is on show, off on the video
// wall; nothing (unchanged) for a view part without a row. Flag bits above the view part do not count.
std::optional<bool> externVideoEnabled(int64_t confMode);
// The seminar leave button: off while a recording runs, so a recording is not cut off by leaving.
bool leaveEnabled(bool recording);
}  // namespace KVRStatusbarModel
