// The wall's geometry: every screen type's block and tiles, the picture, name and meter inside a tile,
// and the block's place in a conference room view.
#include <gtest/gtest.h>

#include <set>

#include "shell/KVRShellTestSupport.h"
#include "video/KVRScreenVideoResource.h"

namespace R = KVRScreenVideoResource;

// Each row gives a type's block, its first tile (index 0) and its last tile (index type − 1). The
// loop also checks that the tile count equals the type and that index type itself returns an empty
// KVRRect.
TEST(KVRScreenVideoResource, EveryTypeHasItsBlockAndTiles) {
    struct Case {
        int64_t type;
        KVRSize block;
        KVRRect first;
        KVRRect last;
    };
    const Case cases[] = {
        {2, {678, 267}, {0, 0, 326, 266}, {352, 0, 326, 266}},
        {3, {662, 552}, {168, 0, 326, 266}, {336, 276, 326, 266}},
        {4, {762, 464}, {216, 0, 326, 266}, {515, 278, 246, 186}},
        {7, {800, 607}, {322, 166, 163, 118}, {609, 468, 132, 101}},
        {8, {690, 588}, {79, 0, 256, 214}, {474, 422, 216, 166}},
        {13, {685, 605}, {0, 0, 339, 299}, {520, 459, 166, 146}},
        {17, {587, 610}, {0, 0, 291, 241}, {444, 492, 143, 118}},
        {20, {587, 610}, {0, 0, 143, 118}, {444, 492, 143, 118}},
        {49, {709, 597}, {0, 0, 97, 81}, {612, 516, 97, 81}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_TRUE(R::isScreenType(c.type));
        EXPECT_EQ(R::getVideoBlock(c.type).width, c.block.width);
        EXPECT_EQ(R::getVideoBlock(c.type).height, c.block.height);
        EXPECT_EQ(R::visibleTiles(c.type), c.type);
        EXPECT_EQ(R::getVideoRect(c.type, 0), c.first);
        EXPECT_EQ(R::getVideoRect(c.type, static_cast<int>(c.type) - 1), c.last);
        EXPECT_EQ(R::getVideoRect(c.type, static_cast<int>(c.type)), KVRRect{}) << "no tile past the type";
        // Every tile inside the block (type 13's right column may touch its edge), none on another's place.
        std::set<std::pair<int, int>> places;
        // Each tile must have a positive width and fit inside the block. The set is keyed on the
        // top-left corner, so a repeated corner makes insert return false and fails the check.
        for (int i = 0; i < c.type; ++i) {
            const KVRRect r = R::getVideoRect(c.type, i);
            EXPECT_GT(r.width, 0) << i;
            // The allowance of one point is for type 13's last tile: 520 + 166 = 686, one past the
            // block width of 685.
            EXPECT_LE(r.right(), c.block.width + 1) << i;
            EXPECT_LE(r.bottom(), c.block.height) << i;
            EXPECT_TRUE(places.insert({r.x, r.y}).second) << i;
        }
    }
    // Spot checks inside the rows: type 13's second row, type 17's third, type 49's middle.
    EXPECT_EQ(R::getVideoRect(13, 5), (KVRRect{0, 306, 166, 146}));
    EXPECT_EQ(R::getVideoRect(17, 5), (KVRRect{0, 246, 143, 118}));
    EXPECT_EQ(R::getVideoRect(49, 24), (KVRRect{306, 258, 97, 81}));
    // Type 8's third tile starts a new row at x 0, below the first row's 214-point tiles.
    EXPECT_EQ(R::getVideoRect(8, 2), (KVRRect{0, 235, 216, 166}));
    EXPECT_TRUE(R::hasRoomBackground(7));
    EXPECT_FALSE(R::hasRoomBackground(8));
}

// Types 50, 0, -3 and 9 are not screen types. Even 9, which sits between the listed 8 and 13, gets
// type 2's 678-wide block and its two tiles, and every index from 2 on is empty.
TEST(KVRScreenVideoResource, AnyOtherTypeShowsTypeTwosTwoTiles) {
    for (int64_t type : {50, 0, -3, 9}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(R::isScreenType(type));
        EXPECT_EQ(R::getVideoBlock(type).width, 678);
        EXPECT_EQ(R::getVideoRect(type, 1), (KVRRect{352, 0, 326, 266}));
        EXPECT_EQ(R::getVideoRect(type, 2), KVRRect{});
        EXPECT_EQ(R::getVideoRect(type, 48), KVRRect{});
    }
    // The tile count does not share the geometry's fallback. Type 50 counts 2, type 1 counts 1,
    // and 0 or negative types count 0.
    EXPECT_EQ(R::visibleTiles(50), 2);
    EXPECT_EQ(R::visibleTiles(1), 1);
    EXPECT_EQ(R::visibleTiles(0), 0);
    EXPECT_EQ(R::visibleTiles(-3), 0);
}

// In most rows the picture sits at (1, 1), 2 points narrower and 22 points shorter than the tile.
// The 246 × 186 tile keeps its full width, and the 166 × 146 tile loses 24 points of height.
TEST(KVRScreenVideoResource, PictureNameAndMeterInsideATile) {
    struct Case {
        KVRSize tile;
        KVRSize picture;
    };
    const Case table[] = {
        {{97, 81}, {95, 59}},     {{143, 118}, {141, 96}},  {{163, 118}, {161, 96}},  {{132, 101}, {130, 79}},
        {{291, 241}, {289, 219}}, {{166, 146}, {164, 122}}, {{246, 186}, {246, 164}}, {{256, 214}, {254, 192}},
        {{326, 266}, {324, 244}}, {{339, 299}, {337, 277}}, {{216, 166}, {214, 144}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(testing::Message() << c.tile.width << "x" << c.tile.height);
        const KVRRect p = R::getVideoViewRect(c.tile);
        EXPECT_EQ(p, (KVRRect{1, 1, c.picture.width, c.picture.height}));
        const KVRRect name = R::nameRect(c.tile);
        const KVRRect meter = R::meterRect(c.tile);
        EXPECT_EQ(name.x, p.x);
        EXPECT_EQ(name.y, p.bottom());
        // The name leaves 31 points on the right: 30 for the meter and one for the gap between
        // them.
        EXPECT_EQ(name.width, p.width - 31);
        EXPECT_EQ(name.bottom(), c.tile.height - 1);
        EXPECT_EQ(meter.width, 30);
        EXPECT_GT(meter.x, name.right() - 1);
        EXPECT_EQ(meter.right(), p.right()) << "under the picture's right edge";
    }
    // Worked case: the picture is 95 wide, so the name is 95 − 31 = 64 wide from x 1. It starts at
    // y 60 (1 + 59) and is 20 tall, ending at 80 = 81 − 1.
    EXPECT_EQ(R::nameRect({97, 81}), (KVRRect{1, 60, 64, 20}));
    // The meter starts at 66, after the name's last point 64 and a one-point gap, and ends at 96 =
    // 1 + 95, the picture's right edge.
    EXPECT_EQ(R::meterRect({97, 81}), (KVRRect{66, 60, 30, 20}));
    // Seminar: the whole tile less the 22-point strip.
    EXPECT_EQ(R::getVideoViewRect({331, 258}, true), (KVRRect{0, 0, 331, 236}));
    // A size outside the table keeps the frame and the strip; a tiny one never goes negative.
    EXPECT_EQ(R::getVideoViewRect({400, 300}), (KVRRect{1, 1, 398, 277}));
    // A 10 × 10 tile would give a picture height of 10 − 2 − 22 < 0, so the height is clamped to
    // 0.
    EXPECT_EQ(R::getVideoViewRect({10, 10}), (KVRRect{1, 1, 8, 0}));
    // The name width is clamped to 0 instead of 8 − 31.
    EXPECT_EQ(R::nameRect({10, 10}).width, 0);
}

// The free area ends at x 1024 and leaves 768 − 33 − 705 = 30 points below it. A block that fits
// is centred in it, with halves truncated.
TEST(KVRScreenVideoResource, BlockPlacedInA1024By768RoomView) {
    const KVRSize view{1024, 768};
    // The free area is 797 × 705 at (227, 33).
    EXPECT_EQ(R::wallFrame(49, view), (KVRRect{271, 87, 709, 597}));
    // x = 227 + 119 / 2 → 286 after truncation, and y = 33 + 438 / 2 = 252.
    EXPECT_EQ(R::wallFrame(2, view), (KVRRect{286, 252, 678, 267}));
    // The height still fits, so it is centred: y = 33 + (705 − 607) / 2 = 82.
    EXPECT_EQ(R::wallFrame(7, view), (KVRRect{227, 82, 797, 607}))
        << "wider than the area: kept at its left edge, cut to the area (the wall scales to it)";
    // With a 600 × 500 view the area is 373 × 437 (600 − 227, 500 − 33 − 30). The 587 × 610 block
    // exceeds both sides, so it sits at the area's origin, cut to the area.
    EXPECT_EQ(R::wallFrame(17, {600, 500}), (KVRRect{227, 33, 373, 437})) << "never left of or above the area";
}

// The meter is the level divided by 10, clamped to 0…10: 55 gives 5, 255 gives 10, −4 gives 0.
TEST(KVRScreenVideoResource, MeterShowsTenthsOfTheLevel) {
    for (auto [level, meter] : {std::pair{0, 0}, {9, 0}, {10, 1}, {55, 5}, {100, 10}, {255, 10}, {-4, 0}})
        EXPECT_EQ(R::meterValue(level), meter) << level;
}
