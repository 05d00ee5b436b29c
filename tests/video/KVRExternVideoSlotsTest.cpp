// The separate video window's places: the owner and the chair in their fixed tiles, everyone else in the
// first free list tile; the chair's video moving to the fixed tile when the chair changes; geometry.
#include <gtest/gtest.h>

#include "video/KVRExternVideoSlots.h"

using Place = KVRExternVideoSlots::Place;

TEST(KVRExternVideoSlots, OwnerAndChairTakeTheFixedTilesOthersTheFirstFreeListTile) {
    KVRExternVideoSlots s;
    EXPECT_EQ(s.addUser("u1", false, false), (Place{Place::List, 1})) << "list tile 0 is searched for the owner only";
    EXPECT_EQ(s.addUser("own", true, false), (Place{Place::Owner, 0}));
    EXPECT_EQ(s.addUser("ch", false, true), (Place{Place::Chair, 0}));
    EXPECT_EQ(s.addUser("u2", false, false), (Place{Place::List, 2}));
    EXPECT_EQ(s.addUser("u1", false, false), (Place{Place::List, 1})) << "a user shows once";
    EXPECT_FALSE(s.addUser("", false, false));

    EXPECT_EQ(s.removeAtUser("u1"), (Place{Place::List, 1}));
    EXPECT_FALSE(s.removeAtUser("u1"));
    EXPECT_EQ(s.addUser("u3", false, false), (Place{Place::List, 1})) << "the freed tile, in place";

    // The chair moves to u2: u2's list tile is freed, the former chair goes back to the list.
    s.changedAdmin("u2", "own");
    EXPECT_EQ(s.placeOf("u2"), (Place{Place::Chair, 0}));
    EXPECT_EQ(s.userAt(Place{Place::List, 2}), "ch");
    // The owner takes the chair back: one place for them, the chair's place is empty.
    s.changedAdmin("own", "own");
    EXPECT_EQ(s.placeOf("own"), (Place{Place::Owner, 0}));
    EXPECT_EQ(s.userAt(Place{Place::Chair, 0}), "");
    EXPECT_TRUE(s.placeOf("u2").has_value()) << "the former chair stays in the window";

    // A full list leaves the next user out; out-of-range places hold nobody.
    for (int i = 0; i < 60; ++i) s.addUser("x" + std::to_string(i), false, false);
    EXPECT_EQ(s.idleListTile(false), -1);
    EXPECT_FALSE(s.addUser("late", false, false));
    EXPECT_EQ(s.userAt(Place{Place::List, 49}), "");
    EXPECT_EQ(s.userAt(Place{Place::List, -1}), "");
}

TEST(KVRExternVideoSlots, Geometry) {
    EXPECT_EQ(KVRExternVideoSlots::listTileFrame(0), (KVRRect{0, 0, 91, 85}));
    EXPECT_EQ(KVRExternVideoSlots::listTileFrame(1), (KVRRect{91, 0, 91, 85}));
    EXPECT_EQ(KVRExternVideoSlots::listTileFrame(48), (KVRRect{0, 2040, 91, 85}));
    EXPECT_EQ(KVRExternVideoSlots::listTileFrame(48).bottom(), KVRExternVideoSlots::kListDocumentHeight);
    EXPECT_EQ(KVRExternVideoSlots::listTileFrame(49), KVRRect{});
    const KVRSize fixed{198, 166};
    EXPECT_EQ(KVRExternVideoSlots::pictureRect(fixed), (KVRRect{1, 0, 196, 146}));
    EXPECT_EQ(KVRExternVideoSlots::nameRect(fixed), (KVRRect{1, 146, 166, 20}));
    EXPECT_EQ(KVRExternVideoSlots::meterRect(fixed), (KVRRect{166, 148, 30, 16}));
    EXPECT_EQ(KVRExternVideoSlots::pictureRect({10, 10}), (KVRRect{1, 0, 8, 0})) << "never negative";
    // Right edge 45 beyond the wall's, bottom 40 above it; kept on the screen.
    EXPECT_EQ(KVRExternVideoSlots::initialFrame({300, 100, 709, 700}), (KVRRect{856, 182, 198, 578}));
    EXPECT_EQ(KVRExternVideoSlots::initialFrame({0, 0, 100, 100}), (KVRRect{0, 0, 198, 578}));
}

TEST(KVRExternVideoSlots, OpensBesideTheMainWindowOrInTheStripTheRoomLeavesIt) {
    using S = KVRExternVideoSlots;
    const KVRSize deco{16, 48};
    const KVRRect screen{0, 0, 1920, 1080};
    // Room on the right: there, at the main window's top; room only on the left: there.
    EXPECT_EQ(S::openingFrame({100, 50, 1040, 816}, screen, deco, {101, 75, 1024, 768}), (KVRRect{1144, 50, 214, 626}));
    EXPECT_EQ(S::openingFrame({1400, 900, 500, 300}, screen, deco, {}), (KVRRect{1182, 454, 214, 626}))
        << "kept on the screen";
    EXPECT_EQ(S::openingFrame({800, 50, 1100, 816}, screen, deco, {}).x, 800 - 4 - 214);
    // No room on either side: inside the room's right edge, vertically centred, never over the board
    // (the room's board ends dockWidth before that edge).
    const KVRRect room{128, 40, 1024, 768};
    EXPECT_FALSE(S::fitsBeside({128, 16, 1024, 792}, {0, 0, 1280, 800}, deco));
    const KVRRect docked = S::openingFrame({128, 16, 1024, 792}, {0, 0, 1280, 800}, deco, room);
    EXPECT_EQ(docked, (KVRRect{128 + 1024 - 4 - 214, 40 + (768 - 626) / 2, 214, 626}));
    EXPECT_GE(docked.x, room.right() - S::dockWidth(deco));
    EXPECT_TRUE(S::fitsBeside({128, 16, 1024, 792}, {0, 0, 1920, 1080}, deco));
}
