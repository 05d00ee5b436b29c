// Following a shared page's scrolling: an owner sends scroll positions through the development server's
// relay at a fixed rate for a while (60 Hz, then 5 Hz), a follower queues what arrives and applies one
// position per 0.1 s tick, as the web area does. For each rate: the time from a position's arrival to its
// application (p50, p99), how many positions were dropped, the largest backlog, and the follower's
// resident memory before and after. The machine's load average comes first.
//
//   bench_web_scroll [seconds per rate]      (default 10)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVRDevServer.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawingTool.h"
#include "platform/KVRRealTimeRunLoop.h"
#include "relay/KVRRelayDataSink.h"
#include "relay/KVRRelayServer.h"
#include "web/KVRWebScrollQueue.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
constexpr size_t kRelayHeader = 34;
constexpr size_t kModeAt = kRelayHeader + 322, kXAt = kRelayHeader + 328;

long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The follower's side: every scroll position that arrives is stamped and queued; x carries its number.
class Follower : public KVRRelayDataSink {
public:
    explicit Follower(KVRWebScrollQueue& queue) : queue_(queue) {}
    void receivedAudioData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedVideoData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedTextData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedDocmentData(std::span<const uint8_t> d, const KVRRelayAddress&) override {
        if (d.size() < kXAt + 8 || (d[kModeAt] | d[kModeAt + 1] << 8) != DrawModeWebScroll) return;
        const int32_t x = int32_t(d[kXAt] | d[kXAt + 1] << 8 | d[kXAt + 2] << 16 | uint32_t(d[kXAt + 3]) << 24);
        {
            std::lock_guard lock(mutex_);
            arrived_[x] = Clock::now();
        }
        queue_.push({x, 0});
    }
    // On the loop's thread, as a position is applied.
    void applied(int x) {
        std::lock_guard lock(mutex_);
        auto it = arrived_.find(x);
        if (it == arrived_.end()) return;
        latencies_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - it->second).count());
        arrived_.erase(it);
    }
    size_t arrivedCount() {
        std::lock_guard lock(mutex_);
        return latencies_.size() + arrived_.size();
    }
    std::vector<double> latencies() {
        std::lock_guard lock(mutex_);
        return latencies_;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        arrived_.clear();
        latencies_.clear();
    }

private:
    KVRWebScrollQueue& queue_;
    std::mutex mutex_;
    std::map<int32_t, Clock::time_point> arrived_;
    std::vector<double> latencies_;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}
}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (std::ifstream load("/proc/loadavg"); load) {
        std::string l;
        std::getline(load, l);
        std::printf("load average: %s\n", l.c_str());
    }
    KVRDevServerOptions serverOptions;
    char dataTemplate[] = "/tmp/kvr-bench-web.XXXXXX";
    if (!::mkdtemp(dataTemplate)) return 1;
    serverOptions.dataFolder = dataTemplate;
    KVRDevServer server(serverOptions);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "bench_web_scroll: the server did not start: %s\n", error.c_str());
        return 1;
    }
    auto peer = [&](const std::string& user) {
        KVRRelayServer::Options o;
        o.bindAddress = "127.0.0.1";
        o.replyWait = 2000ms;
        auto p = KVRRelayServer::initWithDelegateEx(o);
        p->setInfo(user, "127.0.0.1", server.ports().relay);
        if (!p->getNATInfo() || !p->enterRoom(1)) p.reset();
        return p;
    };
    auto owner = peer("owner"), follower = peer("follower");
    if (!owner || !follower) {
        std::fprintf(stderr, "bench_web_scroll: the peers could not enter the relay's room\n");
        return 1;
    }
    auto manager = std::make_shared<KVRDrawObjectManager>(
        std::make_shared<KVRDrawingTool>(), [] { return std::string("owner"); },
        [] { return std::chrono::system_clock::now(); },
        [owner](std::span<const uint8_t> d) { owner->sendBoardData(d.data(), uint32_t(d.size())); });

    std::printf("%-6s %8s %8s %8s %10s %10s %12s %14s\n", "rate", "sent", "arrived", "applied", "p50 ms", "p99 ms",
                "max backlog", "RSS KiB");
    int32_t next = 0;
    for (const int hz : {60, 5}) {
        // A follower of its own per rate: its loop is this thread's, its queue starts empty.
        auto loop = std::make_shared<KVRRealTimeRunLoop>();
        std::shared_ptr<Follower> sink;
        KVRWebScrollQueue queue(loop, [&](KVRWebScrollQueue::Position p) { sink->applied(p.x); });
        sink = std::make_shared<Follower>(queue);
        follower->setDataSink(sink);
        const long rssBefore = residentKiB();
        queue.start();
        int sent = 0;
        std::thread sender([&] {
            const auto start = Clock::now();
            const auto period = std::chrono::microseconds(1000000 / hz);
            for (int i = 0; i < hz * seconds; ++i) {
                std::this_thread::sleep_until(start + i * period);
                manager->putHTMLScrollData(DrawModeWebScroll, KVRPoint{double(next++), 0});
                ++sent;
            }
        });
        // The follower's main thread ticks until the sender is done and the queue has drained.
        loop->startTimer(std::chrono::seconds(seconds) + 4s, false, [&] { loop->quit(0); });
        loop->run();
        sender.join();
        queue.stop();
        follower->setDataSink({});
        const auto l = sink->latencies();
        std::printf("%3d Hz %8d %8zu %8zu %10.1f %10.1f %12zu %6ld->%ld\n", hz, sent, sink->arrivedCount(), l.size(),
                    percentile(l, 0.5), percentile(l, 0.99), queue.largestBacklog(), rssBefore, residentKiB());
    }
    std::printf("(a 60 Hz sender outruns the 10-a-second replay: the oldest positions go, the backlog stays at %zu)\n",
                KVRWebScrollQueue::kCapacity);
    follower.reset();
    owner.reset();
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(dataTemplate, ec);
    return 0;
}
