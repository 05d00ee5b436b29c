/*
 * Computes the frames of the room view's sub-views and of the window manager's panels from the
 * window size, the room kind and the panel flags. It also holds the flag set that the window
 * manager toggles. roomFrames splits the window into toolbar, side column, board and bottom bars.
 * videoWallFrame centres the video block in the conference board area, and panelFrames stacks the
 * visible panels in the column. The functions keep no state.
 */
#include "shell/KVRRoomLayout.h"

#include <algorithm>

namespace KVRRoomLayout {

std::optional<Frames> roomFrames(int64_t productType, KVRRoomKind kind, KVRSize view) {
    if (productType != kLayoutProductType) return std::nullopt;
    const int w = view.width;
    const int h = view.height;
    Frames f;
    f.toolbar = KVRRect::clamped(0, 0, w, kToolbarHeight);
    if (kind == KVRRoomKind::Seminar) {
        // The middle band is what remains after toolbar 33, status bar 30 and poll 80: a 768-high
        // window gives 625, and the status bar sits at 768-80-30=658, directly below the band and
        // above the poll panel.
        const int middle = h - kSeminarFixedHeight;
        f.statusbar = KVRRect::clamped(0, h - kPollHeight - kStatusbarHeight, w, kStatusbarHeight);
        f.windowManager = KVRRect::clamped(0, kToolbarHeight, kSeminarColumnWidth, middle);
        f.board = KVRRect::clamped(kSeminarColumnWidth, kToolbarHeight, w - kSeminarColumnWidth, middle);
        f.poll = KVRRect::clamped(0, h - kPollHeight, w, kPollHeight);
    } else {
        const int middle = h - kConferenceFixedHeight;
        f.statusbar = KVRRect::clamped(0, h - kStatusbarHeight, w, kStatusbarHeight);
        f.windowManager = KVRRect::clamped(0, kToolbarHeight, kConferenceColumnWidth, middle);
        f.board = KVRRect::clamped(kConferenceColumnWidth, kToolbarHeight, w - kConferenceColumnWidth, middle);
    }
    return f;
}

KVRRect videoWallFrame(KVRSize view, KVRSize block) {
    const int freeWidth = view.width - kConferenceColumnWidth;
    const int freeHeight = view.height - kConferenceFixedHeight;
    // Centring with a floor: view 1280x720 and block 640x480 give a free area of 1053x657, so
    // x=227+206=433 and y=33+88=121. A block larger than the free area gives a negative offset,
    // which max pulls back to the area's edge.
    const int x = std::max(kConferenceColumnWidth, kConferenceColumnWidth + (freeWidth - block.width) / 2);
    const int y = std::max(kToolbarHeight, kToolbarHeight + (freeHeight - block.height) / 2);
    // A block larger than the free area keeps to it (the wall scales its tiles down) instead of running
    // under the window's edge or the status bar.
    return KVRRect::clamped(x, y, std::min(block.width, freeWidth), std::min(block.height, freeHeight));
}

std::optional<MainArea> mainAreaForMode(int64_t mode) {
    switch (mode) {
        // The fields are videoWall, board, webShare and externVideoWindow; the separate video
        // window is on only in the board and web page modes.
        case 0: return MainArea{false, true, false, true};
        case 1: return MainArea{false, false, true, true};
        case 2: return MainArea{true, false, false, false};
        default: return std::nullopt;
    }
}

PanelFlags initialPanelFlags(int64_t productType, KVRRoomKind kind) {
    if (productType != kLayoutProductType) return {};
    if (kind == KVRRoomKind::Seminar) return {false, true, true, false, true};
    return {true, false, true, true, true};
}

PanelFrames panelFrames(KVRRoomKind kind, const PanelFlags& flags, bool chatDetached, KVRSize view) {
    PanelFrames frames{};
    int shown = 0;
    // Every flag counts toward the share of height, so in the conference layout the seminar video
    // flag and a detached chat take a share that no panel fills.
    for (bool on : flags) shown += on;
    if (shown == 0) return frames;
    // One pixel of margin on each side; panels start at x=1.
    const int width = view.width - 2;

    int y = 0;
    int slot = 0;
    auto place = [&](Panel p) {
        if (!flags[p]) return;
        frames[p] = KVRRect::clamped(1, y, width, slot);
        // max keeps y from moving upward if slot were negative.
        y += std::max(0, slot);
    };

    if (kind == KVRRoomKind::Conference) {
        // A height of 600 with four flags on gives slot 150, placing panels at y 0, 150, 300 and
        // 450.
        slot = view.height / shown;
        place(ShareFile);
        place(Users);
        place(ShareDocument);
        if (!chatDetached) place(Chat);
        return frames;
    }

    if (flags[SeminarVideo]) frames[SeminarVideo] = KVRRect::clamped(1, 0, width, kSeminarVideoHeight);
    // One is taken off for the video slot, and one more for a detached chat. Example: video, users
    // and shared document on at height 600 give sharing 2 and slot (600-258)/2=171, with panels at
    // y 258 and 429.
    const int sharing = shown - 1 - (chatDetached ? 1 : 0);
    // With no panel to share the rest, only the video is placed, and the division by zero is never
    // reached.
    if (sharing < 1) return frames;
    slot = (view.height - kSeminarVideoHeight) / sharing;
    y = kSeminarVideoHeight;
    place(Users);
    place(ShareDocument);
    if (!chatDetached) place(Chat);
    return frames;
}

}  // namespace KVRRoomLayout

bool KVRPanelFlags::showWindow(int panel, bool show) {
    if (panel < 0 || panel >= KVRRoomLayout::kPanelCount) return false;
    // Setting a flag to its current value reports no change, unlike toggleShowWindow, which
    // reports true for every valid index.
    if (abShowWindow[panel] == show) return false;
    abShowWindow[panel] = show;
    return true;
}

bool KVRPanelFlags::toggleShowWindow(int panel) {
    if (panel < 0 || panel >= KVRRoomLayout::kPanelCount) return false;
    abShowWindow[panel] = !abShowWindow[panel];
    return true;
}

bool KVRPanelFlags::isShowWindow(int panel) const {
    return panel >= 0 && panel < KVRRoomLayout::kPanelCount && abShowWindow[panel];
}
