#pragma once
// The moving test pattern encoded as the camera's sender sends it (frames 1..n on a fixed clock at
// 15 fps), for tests that feed tiles and receivers real video.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRVideoPayloadSink.h"
#include "video/KVRVideoDataSender.h"

namespace kvrtest {
using VideoPayloads = std::vector<std::vector<uint8_t>>;

struct CollectingVideoSink : KVRVideoPayloadSink {
    VideoPayloads payloads;
    bool sendVideo(std::span<const uint8_t> p) override {
        payloads.emplace_back(p.begin(), p.end());
        return true;
    }
};

inline VideoPayloads encodedPattern(int n, int width, int height) {
    auto sink = std::make_shared<CollectingVideoSink>();
    KVRVideoDataSender sender(sink);
    int64_t now = 1'700'000'000'000;
    sender.setClock([&now] { return now; });
    sender.setRateSource([] { return 15; });
    sender.setSegmentPause(std::chrono::microseconds(0));
    for (int i = 1; i <= n; ++i) {
        sender.putData(KVRTestPatternCamera::render(static_cast<uint32_t>(i), width, height));
        now += 100;
    }
    return sink->payloads;
}
}  // namespace kvrtest
