#include "video/KVRWallProbe.h"

#include <atomic>
#include <cstdio>

#include "video/KVRRemoteVideoReceivers.h"

namespace {
std::atomic<std::FILE*> file{nullptr};

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

namespace KVRWallProbe {
bool open(const std::string& path) {
    close();
    std::FILE* f = std::fopen(path.c_str(), "w");
    file.store(f, std::memory_order_release);
    return f != nullptr;
}

void close() {
    if (std::FILE* f = file.exchange(nullptr)) std::fclose(f);
}

bool active() { return file.load(std::memory_order_relaxed) != nullptr; }

void refreshPass() {
    if (std::FILE* f = file.load(std::memory_order_acquire)) std::fprintf(f, "R %lld\n", nowNs());
}

void painted(const std::string& userID, std::optional<uint32_t> code, std::chrono::nanoseconds took) {
    std::FILE* f = file.load(std::memory_order_acquire);
    if (!f) return;
    // A user id is the sender's choice: made safe so it stays one field of one line.
    std::fprintf(f, "P %lld %s %lld %lld\n", nowNs(), KVRRemoteVideoReceivers::fileSafe(userID).c_str(),
                 code ? static_cast<long long>(*code) : -1LL,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
}
}  // namespace KVRWallProbe
