// Mixing the voice tracks of a recording: the one-pass N-way mix against the pairwise whole-file mix
// it replaced (each pair read whole into memory, summed with wrap-around, the result mixed with the
// next track), for 10 and 49 tracks of 10 minutes. Prints the time and the growth of the peak
// resident size of each. A plain program: each figure is one run over files on disk.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/KVRAudioMixer.h"

namespace {
namespace fs = std::filesystem;

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeHeader(std::ofstream& out, uint32_t dataBytes) {
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(8000);
    put32(16000);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
}

// A track of `seconds` of a quiet tone, written a second at a time.
void writeTrack(const fs::path& path, int seconds, int voice) {
    std::ofstream out(path, std::ios::binary);
    writeHeader(out, static_cast<uint32_t>(seconds) * 16000);
    std::vector<int16_t> second(8000);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < 8000; ++i) second[i] = static_cast<int16_t>(((i * (voice + 3)) % 200) - 100);
        out.write(reinterpret_cast<const char*>(second.data()), 16000);
    }
}

std::vector<char> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The former mix: whole files in memory, a fixed 44-byte header, the shorter length, wrap-around.
bool pairwise(const std::vector<std::string>& tracks, const fs::path& dir, const fs::path& output) {
    fs::path running = tracks.front();
    for (size_t i = 1; i < tracks.size(); ++i) {
        const auto a = readWhole(running);
        const auto b = readWhole(tracks[i]);
        const size_t n = std::min(a.size(), b.size());
        std::vector<char> out(a.begin(), a.begin() + 44);
        out.resize(n);
        for (size_t k = 44; k + 1 < n; k += 2) {
            const int16_t sa = static_cast<int16_t>(uint8_t(a[k]) | uint8_t(a[k + 1]) << 8);
            const int16_t sb = static_cast<int16_t>(uint8_t(b[k]) | uint8_t(b[k + 1]) << 8);
            const auto sum = static_cast<uint16_t>(sa + sb);
            out[k] = static_cast<char>(sum & 0xff);
            out[k + 1] = static_cast<char>(sum >> 8);
        }
        const fs::path next = dir / ("pair" + std::to_string(i) + ".wav");
        std::ofstream(next, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
        running = next;
    }
    fs::rename(running, output);
    return true;
}

// In a child process of its own, so that each figure's peak is its own.
template <class Mix>
void measure(const char* name, size_t tracks, Mix mix) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return;
    }
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = mix();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-9s %2zu tracks: %6.2f s, peak RSS +%ld KiB%s\n", name, tracks, seconds, peakKiB() - before,
                ok ? "" : " (failed)");
    std::fflush(stdout);
    _exit(0);
}
}  // namespace

int main() {
    const int minutes = std::getenv("KVR_BENCH_MINUTES") ? std::atoi(std::getenv("KVR_BENCH_MINUTES")) : 10;
    const fs::path dir = fs::temp_directory_path() / ("kvr-bench-record-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("voice mix, %d-minute tracks (goal: 49 tracks in <= 2 s, peak RSS growth <= 32 MiB)\n", minutes);
    for (size_t count : {size_t(10), size_t(49)}) {
        std::vector<std::string> tracks;
        for (size_t i = 0; i < count; ++i) {
            tracks.push_back((dir / ("t" + std::to_string(i) + ".wav")).string());
            writeTrack(tracks.back(), minutes * 60, static_cast<int>(i));
        }
        measure("one pass", count, [&] { return KVRAudioMix::mixFiles(tracks, (dir / "mix.wav").string()); });
        measure("pairwise", count, [&] { return pairwise(tracks, dir, dir / "pairs.wav"); });
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    }
    fs::remove_all(dir);
    return 0;
}
