#include "audio/KVRVoicePlayoutProbe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<std::FILE*> file{nullptr};

// A user id is the sender's choice: made safe so it stays one field of one line, as the wall's probe
// writes it, so the two files name a speaker alike.
std::string fileSafe(const std::string& userID) {
    std::string out;
    for (unsigned char c : userID) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || (c == '.' && !out.empty());
        out += ok ? static_cast<char>(c) : '_';
    }
    return out.empty() ? "_" : out;
}
}  // namespace

namespace KVRVoicePlayoutProbe {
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

int peak(std::span<const uint8_t> pcm) {
    int most = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(pcm[i] | pcm[i + 1] << 8));
        most = std::max(most, std::abs(int(sample)));
    }
    return most;
}

void played(const std::string& userID, std::span<const uint8_t> pcm) {
    std::FILE* f = file.load(std::memory_order_acquire);
    if (!f) return;
    const long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::fprintf(f, "V %lld %s %d\n", ns, fileSafe(userID).c_str(), peak(pcm));
}
}  // namespace KVRVoicePlayoutProbe
