#pragma once
// Where the samples of a voice WAV file lie. The header is parsed, never assumed: writers differ in
// the chunks they put before the samples, and a file cut short or a header that claims more than the
// file holds must not make a reader run past the end.
#include <cstdint>
#include <span>
#include <string>

#include "app/KVRParseResult.h"

struct KVRWavLayout {
    uint64_t dataOffset = 0;  // first sample byte
    uint64_t dataBytes = 0;   // whole samples only, within the file
    uint64_t sampleCount() const { return dataBytes / 2; }
};

namespace KVRWavFile {
constexpr int kSampleRate = 8000;
constexpr int kChannels = 1;
constexpr int kBitsPerSample = 16;
// How much of a file's start the header must lie in.
constexpr size_t kHeadBytes = 64 * 1024;

// `head`: the file's first bytes (up to kHeadBytes); `fileSize`: its whole length. Accepts RIFF/WAVE
// with a PCM `fmt ` chunk of 8000 Hz, mono, 16 bit ahead of the `data` chunk; the data length is
// clamped to the file's size.
KVRParseResult<KVRWavLayout> parseVoiceHeader(std::span<const uint8_t> head, uint64_t fileSize);
// Reads the file's head and parses it.
KVRParseResult<KVRWavLayout> readVoiceLayout(const std::string& path);
}  // namespace KVRWavFile
