// The room view's frames, the window manager's stacking and the main area by conference mode.
#include <gtest/gtest.h>

#include "KVRShellTestSupport.h"
#include "shell/KVRRoomLayout.h"

using namespace KVRRoomLayout;

TEST(KVRRoomLayout, BothLayoutsAt1024x768) {
    // Seminar at 1024x768: below the 33-pixel toolbar, the 30-pixel status bar and the 80-pixel
    // poll leave 768-33-30-80 = 625 in height. The 331-pixel column leaves the board 1024-331 =
    // 693 in width.
    auto seminar = roomFrames(2, KVRRoomKind::Seminar, {1024, 768});
    ASSERT_TRUE(seminar);
    EXPECT_EQ(seminar->toolbar, (KVRRect{0, 0, 1024, 33}));
    EXPECT_EQ(seminar->windowManager, (KVRRect{0, 33, 331, 625}));
    EXPECT_EQ(seminar->board, (KVRRect{331, 33, 693, 625}));
    EXPECT_EQ(seminar->statusbar, (KVRRect{0, 658, 1024, 30}));
    ASSERT_TRUE(seminar->poll);
    EXPECT_EQ(*seminar->poll, (KVRRect{0, 688, 1024, 80}));

    // Conference has no poll, so the height is 768-33-30 = 705. The column is 227 wide, which
    // leaves the board 797.
    auto conference = roomFrames(2, KVRRoomKind::Conference, {1024, 768});
    ASSERT_TRUE(conference);
    EXPECT_EQ(conference->toolbar, (KVRRect{0, 0, 1024, 33}));
    EXPECT_EQ(conference->windowManager, (KVRRect{0, 33, 227, 705}));
    EXPECT_EQ(conference->board, (KVRRect{227, 33, 797, 705}));
    EXPECT_EQ(conference->statusbar, (KVRRect{0, 738, 1024, 30}));
    EXPECT_FALSE(conference->poll);
}

TEST(KVRRoomLayout, TinyWindowsGiveNoNegativeFrames) {
    for (auto kind : {KVRRoomKind::Seminar, KVRRoomKind::Conference})
        for (KVRSize size :
             {KVRSize{0, 0}, KVRSize{100, 50}, KVRSize{330, 142}, KVRSize{226, 62}, KVRSize{1024, 100}}) {
            // Every frame keeps its coordinates and sizes at zero or above, even where the fixed
            // bars alone do not fit.
            auto f = roomFrames(2, kind, size);
            ASSERT_TRUE(f);
            std::vector<KVRRect> all = {f->toolbar, f->statusbar, f->windowManager, f->board};
            if (f->poll) all.push_back(*f->poll);
            for (const auto& r : all) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
                EXPECT_GE(r.x, 0);
                EXPECT_GE(r.y, 0);
                EXPECT_GE(r.width, 0);
                EXPECT_GE(r.height, 0);
            }
        }
    // At a height of 100, the seminar's fixed 33+30+80 = 143 pixels exceed the window. The column
    // shrinks to 0 high, the status bar moves to y 0 and the poll sits at 100-80 = 20.
    auto f = roomFrames(2, KVRRoomKind::Seminar, {1024, 100});
    EXPECT_EQ(f->windowManager.height, 0);
    EXPECT_EQ(f->statusbar.y, 0);
    EXPECT_EQ(f->poll->y, 20);
}

TEST(KVRRoomLayout, OtherProductsPlaceNothing) {
    for (int64_t product : {0, 1, 3})
        for (auto kind : {KVRRoomKind::Seminar, KVRRoomKind::Conference}) {
            // Only product type 2 lays out a room. Others get no frames and all-false flags.
            EXPECT_FALSE(roomFrames(product, kind, {1024, 768}));
            EXPECT_EQ(initialPanelFlags(product, kind), PanelFlags{});
        }
}

TEST(KVRRoomLayout, InitialPanelFlagsByLayout) {
    // Taking the flag positions as file, seminar video, users, document and chat (as the other
    // tests use them), the seminar starts with video, users and chat. The conference starts with
    // files, users, document and chat.
    EXPECT_EQ(initialPanelFlags(2, KVRRoomKind::Seminar), (PanelFlags{false, true, true, false, true}));
    EXPECT_EQ(initialPanelFlags(2, KVRRoomKind::Conference), (PanelFlags{true, false, true, true, true}));
}

TEST(KVRRoomLayout, ConferenceStackCountsEveryFlagButGivesTheVideoNoSlot) {
    // The 1000 pixels are split by all five set flags, 200 each, but the video gets no slot. The
    // four placed panels sit 1 pixel in from the 227-pixel column, 225 wide.
    auto frames = panelFrames(KVRRoomKind::Conference, PanelFlags{true, true, true, true, true}, false, {227, 1000});
    EXPECT_FALSE(frames[SeminarVideo]);
    int y = 0;
    for (Panel p : {ShareFile, Users, ShareDocument, Chat}) {
        ASSERT_TRUE(frames[p]) << p;
        EXPECT_EQ(*frames[p], (KVRRect{1, y, 225, 200})) << p;
        y += 200;
    }
    EXPECT_EQ(frames[Chat]->bottom(), 800);  // the lowest 200 stay empty

    // Detached, chat still takes its share of the split (700/2 = 350 for users) but gets no frame.
    auto detached = panelFrames(KVRRoomKind::Conference, PanelFlags{false, false, true, false, true}, true, {227, 700});
    EXPECT_EQ(*detached[Users], (KVRRect{1, 0, 225, 350}));
    EXPECT_FALSE(detached[Chat]);

    // With no flags set, no panel gets a frame.
    auto none = panelFrames(KVRRoomKind::Conference, PanelFlags{}, false, {227, 700});
    for (const auto& f : none) EXPECT_FALSE(f);
}

TEST(KVRRoomLayout, SeminarStackPutsTheVideoOnTop) {
    const PanelFlags defaults = initialPanelFlags(2, KVRRoomKind::Seminar);
    // The video takes a fixed 258 pixels on top. Users and chat split the remaining 858-258 = 600
    // into 300 each.
    auto frames = panelFrames(KVRRoomKind::Seminar, defaults, false, {331, 858});
    EXPECT_EQ(*frames[SeminarVideo], (KVRRect{1, 0, 329, 258}));
    EXPECT_EQ(*frames[Users], (KVRRect{1, 258, 329, 300}));
    EXPECT_EQ(*frames[Chat], (KVRRect{1, 558, 329, 300}));
    EXPECT_FALSE(frames[ShareFile]);
    EXPECT_FALSE(frames[ShareDocument]);

    auto detached = panelFrames(KVRRoomKind::Seminar, defaults, true, {331, 858});
    // Detached, chat gets no frame and users take all 600.
    EXPECT_EQ(*detached[Users], (KVRRect{1, 258, 329, 600}));
    EXPECT_FALSE(detached[Chat]);

    // The shared-file panel is never placed in this layout, even when flagged.
    auto files = panelFrames(KVRRoomKind::Seminar, PanelFlags{true, true, true, false, false}, false, {331, 858});
    EXPECT_FALSE(files[ShareFile]);

    // Too short for the video: panels below it get no negative height.
    auto tiny = panelFrames(KVRRoomKind::Seminar, defaults, false, {331, 100});
    EXPECT_EQ(tiny[Users]->height, 0);
    EXPECT_EQ(tiny[Chat]->height, 0);
}

TEST(KVRRoomLayout, PanelFlagsIgnoreIndicesOutsideThePanels) {
    KVRPanelFlags flags(initialPanelFlags(2, KVRRoomKind::Conference));
    const auto before = flags.flags();
    // Indices outside 0 to 4 report no change and read as hidden.
    for (int index : {5, 6, -1}) {
        EXPECT_FALSE(flags.toggleShowWindow(index));
        EXPECT_FALSE(flags.showWindow(index, true));
        EXPECT_FALSE(flags.isShowWindow(index));
    }
    EXPECT_EQ(flags.flags(), before);
    // The two calls return whether the flag changed. ShareDocument starts shown in the conference
    // defaults, so toggling hides it. Showing it then changes it, and showing it again does not.
    EXPECT_TRUE(flags.toggleShowWindow(ShareDocument));
    EXPECT_FALSE(flags.isShowWindow(ShareDocument));
    EXPECT_TRUE(flags.showWindow(ShareDocument, true));
    EXPECT_FALSE(flags.showWindow(ShareDocument, true));
}

TEST(KVRRoomLayout, ConferenceModeChoosesTheMainArea) {
    struct Case {
        int64_t mode;
        std::optional<MainArea> area;
    };
    // Modes 0 and 1 show the external video window beside the board or the web share, and mode 2
    // shows only the video wall. Any other value, including 0x20, 0x22, 3 and -1, gives no area.
    const Case cases[] = {
        {0, MainArea{false, true, false, true}},
        {1, MainArea{false, false, true, true}},
        {2, MainArea{true, false, false, false}},
        {0x22, std::nullopt},
        {0x20, std::nullopt},
        {3, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto area = mainAreaForMode(c.mode);
        ASSERT_EQ(area.has_value(), c.area.has_value()) << c.mode;
        if (!area) continue;
        EXPECT_EQ(area->videoWall, c.area->videoWall) << c.mode;
        EXPECT_EQ(area->board, c.area->board) << c.mode;
        EXPECT_EQ(area->webShare, c.area->webShare) << c.mode;
        EXPECT_EQ(area->externVideoWindow, c.area->externVideoWindow) << c.mode;
    }
}

TEST(KVRRoomLayout, VideoWallIsCentredRightOfTheColumn) {
    // Free area at 1024x768: (227, 33), 797 x 705.
    EXPECT_EQ(videoWallFrame({1024, 768}, {640, 480}), (KVRRect{305, 145, 640, 480}));
    EXPECT_EQ(videoWallFrame({1024, 768}, {797, 705}), (KVRRect{227, 33, 797, 705}));
    // Larger than the free area: pinned to its top left corner, never over the column or the toolbar,
    // and no larger than the area (the wall scales down to it).
    EXPECT_EQ(videoWallFrame({800, 600}, {1280, 960}), (KVRRect{227, 33, 573, 537}));
    // Each axis is handled on its own. The width of 685 exceeds the free 673, so it is pinned at x
    // 227 and clamped to 673. The height of 605 fits in 705, so it is centred at y =
    // 33+(705-605)/2 = 83.
    EXPECT_EQ(videoWallFrame({900, 768}, {685, 605}), (KVRRect{227, 83, 673, 605}));
}
