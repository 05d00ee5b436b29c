#pragma once
// Timing hook for the video wall's painting, for benchmarks: each refresh pass and each tile painted
// with a picture is written as a line to a file (steady-clock nanoseconds), with the frame code a test
// pattern carries in the picture. Closed (always, outside benchmarks) a hook costs one relaxed load.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace KVRWallProbe {
// Main thread, before the wall shows. Lines:
//   R <ns>                          a refresh pass began
//   P <ns> <user> <code> <paint µs>  a tile was painted with a picture (code -1: none readable)
bool open(const std::string& path);
void close();
bool active();
void refreshPass();
void painted(const std::string& userID, std::optional<uint32_t> code, std::chrono::nanoseconds took);
}  // namespace KVRWallProbe
