#include "audio/KVRVoicePlayoutProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/KVRFileNamePart.h"
#include "app/KVRProbeFile.h"

namespace {
KVRProbeFile probe;
}  // namespace

namespace KVRVoicePlayoutProbe {
bool open(const std::string& path) { return probe.open(path); }
void close() { probe.close(); }
bool active() { return probe.active(); }

int peak(std::span<const uint8_t> pcm) {
    int most = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(pcm[i] | pcm[i + 1] << 8));
        most = std::max(most, std::abs(int(sample)));
    }
    return most;
}

void played(const std::string& userID, std::span<const uint8_t> pcm) {
    std::FILE* f = probe.get();
    if (!f) return;
    // Made safe as the wall's probe writes it, so the two files name a speaker alike.
    std::fprintf(f, "V %lld %s %d\n", KVRProbeFile::nowNs(), kvr::fileSafeToken(userID).c_str(), peak(pcm));
}
}  // namespace KVRVoicePlayoutProbe
