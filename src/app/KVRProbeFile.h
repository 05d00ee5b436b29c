#pragma once
// The file a benchmark's timing hook writes its lines to. Closed (always, outside benchmarks) a hook
// costs one relaxed load; open, lines carry steady-clock nanoseconds and ids made safe to stay one field.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

class KVRProbeFile {
public:
    KVRProbeFile() = default;
    ~KVRProbeFile() { close(); }
    KVRProbeFile(const KVRProbeFile&) = delete;
    KVRProbeFile& operator=(const KVRProbeFile&) = delete;

    bool open(const std::string& path) {
        close();
        std::FILE* f = std::fopen(path.c_str(), "w");
        file_.store(f, std::memory_order_release);
        return f != nullptr;
    }
    void close() {
        if (std::FILE* f = file_.exchange(nullptr)) std::fclose(f);
    }
    bool active() const { return file_.load(std::memory_order_relaxed) != nullptr; }
    // Null when closed.
    std::FILE* get() const { return file_.load(std::memory_order_acquire); }

    static long long nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    std::atomic<std::FILE*> file_{nullptr};
};
