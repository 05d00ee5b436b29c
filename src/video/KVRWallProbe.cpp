#include "video/KVRWallProbe.h"

#include <cstdio>

#include "app/KVRFileNamePart.h"
#include "app/KVRProbeFile.h"

namespace {
KVRProbeFile probe;
}  // namespace

namespace KVRWallProbe {
bool open(const std::string& path) { return probe.open(path); }
void close() { probe.close(); }
bool active() { return probe.active(); }

void refreshPass() {
    if (std::FILE* f = probe.get()) std::fprintf(f, "R %lld\n", KVRProbeFile::nowNs());
}

void painted(const std::string& userID, std::optional<uint32_t> code, std::chrono::nanoseconds took) {
    std::FILE* f = probe.get();
    if (!f) return;
    // A user id is the sender's choice: made safe so it stays one field of one line.
    std::fprintf(f, "P %lld %s %lld %lld\n", KVRProbeFile::nowNs(), kvr::fileSafeToken(userID).c_str(),
                 code ? static_cast<long long>(*code) : -1LL,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
}
}  // namespace KVRWallProbe
