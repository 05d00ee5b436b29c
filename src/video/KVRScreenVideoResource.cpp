/*
 * Holds the video wall geometry as fixed tables built once on first use. For each screen type
 * there is a wall block and tile rectangles in tile-index order, and a type not in the table falls
 * back to the first layout, type 2. Picture areas come from a table keyed by exact tile size, or
 * from a formula for other sizes. The name field and the level meter are then cut out of the space
 * below the picture.
 */
#include "video/KVRScreenVideoResource.h"

#include <algorithm>
#include <vector>

#include "shell/KVRRoomLayout.h"

namespace KVRScreenVideoResource {
namespace {
// `tiles` is in tile-index order, which is the order getVideoRect indexes.
struct Layout {
    int64_t type;
    KVRSize block;
    std::vector<KVRRect> tiles;
};

// Rows of equally sized tiles, filled row by row.
void grid(std::vector<KVRRect>& out, KVRSize size, std::initializer_list<int> xs, std::initializer_list<int> ys) {
    // Rows are filled top to bottom, each left to right. xs {0,237,474} with ys {235,422} gives
    // six tiles: (0,235), (237,235), (474,235), then (0,422), and so on.
    for (int y : ys)
        for (int x : xs) out.push_back({x, y, size.width, size.height});
}

// Type 2 is pushed first because layoutOf falls back to front(). Tile counts match the type
// numbers: type 13 is 1 + 4 + 8, and type 17 is 1 + 4 + 12.
std::vector<Layout> makeLayouts() {
    std::vector<Layout> all;
    all.push_back({2, {678, 267}, {{0, 0, 326, 266}, {352, 0, 326, 266}}});
    all.push_back({3, {662, 552}, {{168, 0, 326, 266}, {0, 276, 326, 266}, {336, 276, 326, 266}}});
    all.push_back(
        {4, {762, 464}, {{216, 0, 326, 266}, {0, 278, 246, 186}, {258, 278, 246, 186}, {515, 278, 246, 186}}});
    all.push_back({7,
                   {800, 607},
                   {{322, 166, 163, 118},
                    {153, 232, 132, 101},
                    {523, 232, 132, 101},
                    {112, 349, 132, 101},
                    {564, 349, 132, 101},
                    {68, 468, 132, 101},
                    {609, 468, 132, 101}}});
    Layout eight{8, {690, 588}, {{79, 0, 256, 214}, {356, 0, 256, 214}}};
    grid(eight.tiles, {216, 166}, {0, 237, 474}, {235, 422});
    all.push_back(eight);
    Layout thirteen{13, {685, 605}, {{0, 0, 339, 299}}};
    grid(thirteen.tiles, {166, 146}, {346, 520}, {0, 153});
    grid(thirteen.tiles, {166, 146}, {0, 173, 346, 520}, {306, 459});
    all.push_back(thirteen);
    Layout seventeen{17, {587, 610}, {{0, 0, 291, 241}}};
    grid(seventeen.tiles, {143, 118}, {296, 444}, {0, 123});
    grid(seventeen.tiles, {143, 118}, {0, 148, 296, 444}, {246, 369, 492});
    all.push_back(seventeen);
    Layout twenty{20, {587, 610}, {}};
    grid(twenty.tiles, {143, 118}, {0, 148, 296, 444}, {0, 123, 246, 369, 492});
    all.push_back(twenty);
    Layout fortyNine{49, {709, 597}, {}};
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 7; ++col) fortyNine.tiles.push_back({102 * col, 86 * row, 97, 81});
    all.push_back(fortyNine);
    return all;
}

const Layout& layoutOf(int64_t type) {
    // The static is initialised once; C++ makes that first initialisation thread-safe.
    static const std::vector<Layout> layouts = makeLayouts();
    for (const Layout& l : layouts)
        if (l.type == type) return l;
    return layouts.front();
}

struct PictureEntry {
    KVRSize tile;
    KVRSize picture;
};
// Picture sizes by tile size; each picture starts at (1,1). 216 × 166 (type 8's small tiles) follows
// the others: one point of frame left and right, the 22-point strip below.
constexpr PictureEntry kPictures[] = {
    {{97, 81}, {95, 59}},     {{143, 118}, {141, 96}},  {{163, 118}, {161, 96}},  {{132, 101}, {130, 79}},
    {{291, 241}, {289, 219}}, {{166, 146}, {164, 122}}, {{246, 186}, {246, 164}}, {{256, 214}, {254, 192}},
    {{326, 266}, {324, 244}}, {{339, 299}, {337, 277}}, {{216, 166}, {214, 144}},
};
}  // namespace

bool isScreenType(int64_t type) { return std::ranges::find(kScreenTypes, type) != kScreenTypes.end(); }

KVRSize getVideoBlock(int64_t type) { return layoutOf(type).block; }

KVRRect getVideoRect(int64_t type, int index) {
    const Layout& l = layoutOf(type);
    // An index past the layout's tiles, or a negative one, gives a value-initialised rectangle.
    if (index < 0 || static_cast<size_t>(index) >= l.tiles.size()) return {};
    return l.tiles[static_cast<size_t>(index)];
}

int visibleTiles(int64_t type) {
    // An unknown type shows what type 2's positions can hold: a room of 50 gets two tiles, not 50 empty ones.
    return isScreenType(type) ? static_cast<int>(type) : static_cast<int>(std::clamp<int64_t>(type, 0, 2));
}

bool hasRoomBackground(int64_t type) { return type == 7; }

KVRRect getVideoViewRect(KVRSize tile, bool seminar) {
    // A seminar picture starts at (0,0) with the full tile width and leaves kStripHeight below it.
    if (seminar) return KVRRect::clamped(0, 0, tile.width, tile.height - kStripHeight);
    // The match is on exact width and height. A 326 × 266 tile gets the picture {1,1,324,244}.
    for (const PictureEntry& e : kPictures)
        if (e.tile.width == tile.width && e.tile.height == tile.height)
            return {1, 1, e.picture.width, e.picture.height};
    // A size outside the table (a resized window): the same frame and strip as the listed ones.
    return KVRRect::clamped(1, 1, tile.width - 2, tile.height - 1 - kStripHeight);
}

KVRRect nameRect(KVRSize tile, bool seminar) {
    const KVRRect picture = getVideoViewRect(tile, seminar);
    // The name field starts under the picture and leaves kMeterWidth + 1 points on the right for
    // the meter and a one-point gap. For a 324-wide picture it is 293 wide.
    return KVRRect::clamped(picture.x, picture.bottom(), picture.width - (kMeterWidth + 1),
                            tile.height - 1 - picture.bottom());
}

KVRRect meterRect(KVRSize tile, bool seminar) {
    const KVRRect name = nameRect(tile, seminar);
    // The meter sits one point right of the name field, with the same top and height.
    return KVRRect::clamped(name.right() + 1, name.y, kMeterWidth, name.height);
}

KVRRect wallFrame(int64_t type, KVRSize roomView) {
    // An unknown type takes type 2's block, through getVideoBlock.
    return KVRRoomLayout::videoWallFrame(roomView, getVideoBlock(type));
}

// Integer division maps 0..100 onto 0..10. A level of 55 gives 5, 9 gives 0, and 250 is clamped to
// 100 and gives 10.
int meterValue(int level) { return std::clamp(level, 0, 100) / kMeterRange; }
}  // namespace KVRScreenVideoResource
