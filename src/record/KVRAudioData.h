#pragma once
// One voice frame waiting to be written to a track: a copy of at most 512 bytes of 16-bit PCM.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

class KVRAudioData {
public:
    static constexpr size_t kMaxBytes = 512;

    // Copies at most kMaxBytes, cut to whole samples so that a track never goes out of step by a byte.
    explicit KVRAudioData(std::span<const uint8_t> bytes)
        : _dataSize(static_cast<uint32_t>(std::min(bytes.size(), kMaxBytes) & ~size_t{1})) {
        std::copy_n(bytes.begin(), _dataSize, _data.begin());
    }

    std::span<const uint8_t> data() const { return {_data.data(), _dataSize}; }
    uint32_t dataSize() const { return _dataSize; }
    uint32_t sampleCount() const { return _dataSize / 2; }

private:
    std::array<uint8_t, kMaxBytes> _data{};
    uint32_t _dataSize;
};
