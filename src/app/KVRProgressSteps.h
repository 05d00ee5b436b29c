#pragma once
// Turns a running count into one report per tenth of the whole, so a long conversion or transfer says how
// far it is in ten lines at most, however many steps it takes. A jump over several tenths is one report.
#include <cstdint>
#include <optional>

class KVRProgressSteps {
public:
    // The percentage (10, 20, ... 100) when `done` of `total` crosses a tenth not reported yet; nothing
    // otherwise, and nothing for an unknown (zero) total.
    std::optional<int> step(uint64_t done, uint64_t total) {
        if (total == 0) return std::nullopt;
        if (done > total) done = total;
        // In 128 bits: 4 GiB files times ten do not overflow 64, but the count may be any 64-bit value.
        const int tenth = static_cast<int>(static_cast<unsigned __int128>(done) * 10 / total);
        if (tenth <= reported_) return std::nullopt;
        reported_ = tenth;
        return tenth * 10;
    }
    void reset() { reported_ = 0; }

private:
    int reported_ = 0;
};
