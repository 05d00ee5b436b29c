#pragma once
// Timing hook for the voice played, for benchmarks: each 20 ms frame of a remote voice handed to the
// sound card is written as a line to a file (steady-clock nanoseconds) with the frame's peak level, so a
// benchmark can find a mark in a speaker's voice (a silent frame) and set its arrival against the
// speaker's picture. Closed (always, outside benchmarks) a hook costs one relaxed load.
#include <cstdint>
#include <span>
#include <string>

namespace KVRVoicePlayoutProbe {
// Before playback starts. Lines:
//   V <ns> <user> <peak>   a frame of <user>'s voice went to the sound card; its largest |sample|
bool open(const std::string& path);
void close();
bool active();
// `pcm`: 16-bit little-endian samples. Called on the output callback's thread.
void played(const std::string& userID, std::span<const uint8_t> pcm);
// The largest magnitude of the 16-bit little-endian samples.
int peak(std::span<const uint8_t> pcm);
}  // namespace KVRVoicePlayoutProbe
