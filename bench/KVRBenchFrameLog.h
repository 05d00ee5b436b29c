#pragma once
// A test-pattern camera's --frame-times log and the percentiles the benchmarks print.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/synthetic/KVRTestPatternCode.h"

namespace kvrbench {
// One bot's --frame-times log: "N NANOSECONDS" a line, frame numbers rising. Lines that do not parse
// (a bot killed mid-write) are skipped.
struct FrameLog {
    std::vector<std::pair<uint32_t, int64_t>> frames;  // number, filmed (ns of the monotonic clock)

    static FrameLog read(const std::filesystem::path& path) {
        FrameLog log;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            long long n = 0, ns = 0;
            if (!(fields >> n >> ns) || n <= 0 || n > UINT32_MAX) continue;
            if (!log.frames.empty() && log.frames.back().first >= n) continue;
            log.frames.emplace_back(static_cast<uint32_t>(n), ns);
        }
        return log;
    }

    // When the frame whose code was read at `paintedNs` was filmed: the newest frame with that code
    // filmed by then.
    std::optional<int64_t> filmedFor(uint32_t code, int64_t paintedNs) const {
        auto after = std::upper_bound(frames.begin(), frames.end(), paintedNs,
                                      [](int64_t t, const auto& f) { return t < f.second; });
        if (after == frames.begin()) return std::nullopt;
        const uint32_t n = kvr::pattern::latestWithCode(code, std::prev(after)->first);
        auto at = std::lower_bound(frames.begin(), after, n, [](const auto& f, uint32_t v) { return f.first < v; });
        if (at == after || at->first != n) return std::nullopt;
        return at->second;
    }
};

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5));
    return values[at];
}
}  // namespace kvrbench
