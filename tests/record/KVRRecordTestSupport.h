#pragma once
// WAV files for the recording tests: written byte by byte, so that each header form is exact.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/KVRClock.h"
#include "record/KVRWavFile.h"
#include "support/KVRReadFile.h"

namespace kvrtest {
struct WavHeader {
    uint32_t fmtSize = 16;  // 18 gives the 46-byte form
    uint32_t rate = 8000;
    uint16_t channels = 1;
    int64_t dataSizeOverride = -1;  // a lying length
};

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putTag(std::vector<uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }

inline void writeWav(const std::string& path, const std::vector<int16_t>& samples, WavHeader h = {}) {
    std::vector<uint8_t> b;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    putTag(b, "RIFF");
    put32(b, 4 + 8 + h.fmtSize + 8 + dataBytes);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    put32(b, h.fmtSize);
    put16(b, 1);
    put16(b, h.channels);
    put32(b, h.rate);
    put32(b, h.rate * 2 * h.channels);
    put16(b, static_cast<uint16_t>(2 * h.channels));
    put16(b, 16);
    for (uint32_t i = 16; i < h.fmtSize; ++i) b.push_back(0);
    putTag(b, "data");
    put32(b, h.dataSizeOverride >= 0 ? static_cast<uint32_t>(h.dataSizeOverride) : dataBytes);
    for (int16_t s : samples) put16(b, static_cast<uint16_t>(s));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The samples of a voice WAV, found through its parsed header; empty when it does not parse.
inline std::vector<int16_t> readWav(const std::string& path) {
    auto layout = KVRWavFile::readVoiceLayout(path);
    if (!layout) return {};
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(layout->dataOffset));
    std::vector<uint8_t> bytes(layout->dataBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// A steady clock the test moves by hand.
struct ManualSteadyClock {
    std::atomic<int64_t> ms{0};
    KVRSteadyClock clock() {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); };
    }
};
}  // namespace kvrtest
