#pragma once
// Where the room view puts its sub-views, and the window manager its panels. Pure functions of the
// window size and the room's state, so the widgets only apply frames and the layouts can be checked
// without a display.
#include <array>
#include <cstdint>
#include <optional>

#include "app/KVRRect.h"

namespace KVRRoomLayout {
// Only the learning-portal product lays a room out.
constexpr int64_t kLayoutProductType = 2;
constexpr int kToolbarHeight = 33;
constexpr int kStatusbarHeight = 30;
constexpr int kPollHeight = 80;
constexpr int kSeminarColumnWidth = 331;
constexpr int kConferenceColumnWidth = 227;
// Toolbar, status bar and poll panel together (seminar); toolbar and status bar (conference).
constexpr int kSeminarFixedHeight = 143;
constexpr int kConferenceFixedHeight = 63;
constexpr int kSeminarVideoHeight = 258;

struct Frames {
    KVRRect toolbar;
    KVRRect statusbar;
    KVRRect windowManager;
    KVRRect board;  // the web sharing view and the close-up view take the same frame
    // The seminar layout's poll panel; the conference layout places none.
    std::optional<KVRRect> poll;
};

// Nothing outside the learning-portal product: the sub-views stay unplaced.
std::optional<Frames> roomFrames(int64_t productType, KVRRoomKind kind, KVRSize view);

// The video wall's frame in the conference layout: the block of the screen type centred in the area
// right of the panel column and between the bars, never left of or above that area.
KVRRect videoWallFrame(KVRSize view, KVRSize block);

// What the main area shows for a conference mode.
struct MainArea {
    bool videoWall = false;
    bool board = false;
    bool webShare = false;
    bool externVideoWindow = false;
};
// Modes 0 (board), 1 (web page) and 2 (video wall). Any other value, a flag bit included (0x20 while a
// close-up runs), leaves the views as they are: nothing.
std::optional<MainArea> mainAreaForMode(int64_t mode);

// The window manager's panels, by index.
enum Panel : int { ShareFile = 0, SeminarVideo = 1, Users = 2, ShareDocument = 3, Chat = 4 };
constexpr int kPanelCount = 5;
using PanelFlags = std::array<bool, kPanelCount>;
// A panel's frame inside the window manager view; nothing for a panel not placed (hidden).
using PanelFrames = std::array<std::optional<KVRRect>, kPanelCount>;

// The flags a room starts with; all off outside the learning-portal product.
PanelFlags initialPanelFlags(int64_t productType, KVRRoomKind kind);

// Stacks the flagged panels from the top. Conference: every flag counts for the share of height, the
// seminar video gets no slot. Seminar: the video on top, 258 high, the rest share what is left; the
// shared-file panel is never placed. A detached chat is not placed in either.
PanelFrames panelFrames(KVRRoomKind kind, const PanelFlags& flags, bool chatDetached, KVRSize view);
}  // namespace KVRRoomLayout

// The panel flags of the window manager: which panels the user wants shown.
class KVRPanelFlags {
public:
    explicit KVRPanelFlags(KVRRoomLayout::PanelFlags flags = {}) : abShowWindow(flags) {}
    // An index outside the panels is ignored (and reads as false); true when the flags changed.
    bool showWindow(int panel, bool show);
    bool toggleShowWindow(int panel);
    bool isShowWindow(int panel) const;
    const KVRRoomLayout::PanelFlags& flags() const { return abShowWindow; }

private:
    KVRRoomLayout::PanelFlags abShowWindow;
};
