#pragma once
// The video wall's geometry: for each screen type the wall block and the tile rectangles, for each tile
// size the picture area and the strip below it with the name and the level meter. Pure data, so the
// widgets only apply rectangles and the tables can be checked without a display.
#include <array>
#include <cstdint>
#include <span>

#include "app/KVRRect.h"

namespace KVRScreenVideoResource {
inline constexpr int kTileCount = 49;
// The screen types a room may choose; each is also its number of visible tiles.
inline constexpr std::array<int64_t, 9> kScreenTypes{2, 3, 4, 7, 8, 13, 17, 20, 49};
// Seminar pictures leave this much of the tile below them for name and meter.
inline constexpr int kStripHeight = 22;
inline constexpr int kMeterWidth = 30;
inline constexpr int kMeterRange = 10;

bool isScreenType(int64_t type);
// The wall block of a type; any other value takes type 2's.
KVRSize getVideoBlock(int64_t type);
// Tile `index` (0..48) of a type. Unknown types use type 2's two positions; every index past the
// type's tiles gets an empty rectangle.
KVRRect getVideoRect(int64_t type, int index);
// How many tiles a type shows.
int visibleTiles(int64_t type);
// Type 7 shows its tiles on a picture of a room.
bool hasRoomBackground(int64_t type);

// Inside a tile of the given size (tile-relative): the picture, the name field and the level meter.
KVRRect getVideoViewRect(KVRSize tile, bool seminar = false);
KVRRect nameRect(KVRSize tile, bool seminar = false);
KVRRect meterRect(KVRSize tile, bool seminar = false);

// The wall's frame in a conference room view of the given size for the current type.
KVRRect wallFrame(int64_t type, KVRSize roomView);

// Meter position (0..10) for a voice level byte (0..100); anything above 100 shows full.
int meterValue(int level);
}  // namespace KVRScreenVideoResource
