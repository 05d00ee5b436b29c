#pragma once
// The on-demand MP4's bit rates, chosen by the launch parameter RQT. Any value but 1, 2 or 3 (0 and
// an absent one included) takes the last row.
#include <cstdint>
#include <optional>

struct KVRRecordQuality {
    int64_t videoBitRate;            // bit/s, average
    int audioSampleRate;             // Hz
    int64_t audioBitRatePerChannel;  // bit/s; the sound is stereo
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr int kChannels = 2;

    static KVRRecordQuality forRQT(std::optional<int64_t> rqt) {
        switch (rqt.value_or(0)) {
            case 1: return {192000, 32000, 46000};
            case 2: return {600000, 48000, 61000};
            case 3: return {1668000, 44100, 151000};
            default: return {1708032, 44100, 155648};
        }
    }
    bool operator==(const KVRRecordQuality&) const = default;
};
