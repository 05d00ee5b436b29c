#pragma once
// Proves that the main thread never freezes: a light thread pings the main loop and measures how late
// each ping is answered. An answer later than the stall limit is a stall: one log line says how long it
// lasted and what the main thread was doing (the control request in flight, when there was one).
//
// Threads: the watchdog's own thread sends the pings through `post`, which must reach the main thread
// without being held by a wait (the toolkit's own queue, not KVRRunLoop::post); the answers run there.
// The statistics are read from any thread.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class KVRMainThreadWatchdog {
public:
    using Post = std::function<void(std::function<void()>)>;
    // What the main thread is doing, asked on the watchdog's thread; empty for "nothing known".
    using Activity = std::function<std::string()>;

    struct Options {
        std::chrono::milliseconds pingInterval{50};
        std::chrono::milliseconds stallLimit{100};
    };

    struct Stats {
        uint64_t pings = 0;   // answered pings
        uint64_t stalls = 0;  // answers later than the stall limit, outside modal dialogs
        uint64_t modalStalls = 0;
        std::chrono::microseconds longestStall{0};  // the latest answer outside modal dialogs
        std::chrono::microseconds p99Lag{0};        // 99 % of the answers came this soon or sooner
    };

    KVRMainThreadWatchdog(Post post, Options options);
    KVRMainThreadWatchdog(Post post) : KVRMainThreadWatchdog(std::move(post), Options{}) {}
    // Stops the thread; answers still under way find nobody and do nothing.
    ~KVRMainThreadWatchdog();
    KVRMainThreadWatchdog(const KVRMainThreadWatchdog&) = delete;
    KVRMainThreadWatchdog& operator=(const KVRMainThreadWatchdog&) = delete;

    void start();
    void stop();
    void setActivity(Activity activity);
    // Main thread: tells whether a modal dialog the user opened is up; stalls then are counted apart.
    void setModalCheck(std::function<bool()> modalOpen);

    Stats stats() const;
    // "pings N, longest stall X ms, p99 lag Y ms, stalls over L ms: K"
    std::string summary() const;

private:
    struct Shared;
    void run();

    const Post post_;
    const Options options_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
};
