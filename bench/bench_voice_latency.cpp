// Voice path latency on loopback: a talker's frame from the moment its capture callback hands it over
// to the moment the listener's playback channel plays it, through the development relay, with both
// sound cards synthetic and paced in real time. Every tenth frame carries a loud burst, the others are
// silent; a burst is matched to the last one captured before it was seen (bursts are 200 ms apart,
// far more than the path takes). The talker's sound card is restarted at five different phases to
// the listener's, as two real devices would be, so the wait for the next output period is spread over
// a whole frame. Prints the median and the 99th percentile, and the part the relay hop takes; then the
// same path stage by stage (from the voice timing probe), every frame keyed by its frame counter, so the
// stage that holds a frame shows. The machine's load average comes first: figures on a busy machine
// say little. Beside the relay runs a bare loopback floor: a datagram every 20 ms through a thread that
// only forwards it to a third, the relay hop's shape without any of our code, so a tail the machine
// itself puts on waking threads is told apart from one of ours.
//
//   bench_voice_latency [seconds]      (default 30)
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KVRDevRelay.h"
#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRAudioOutputChannelManager.h"
#include "audio/KVRAudioPayload.h"
#include "audio/KVRAudioRelaySender.h"
#include "audio/KVRVoiceProbe.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "relay/KVRRelayDataSink.h"
#include "relay/KVRRelayServer.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
constexpr uint64_t kBurstEvery = 10;
constexpr int kThreshold = 4000;
constexpr size_t kRelayHeader = 34;

// Pairs each burst's first loud frame at one point of the path with its capture.
struct BurstMatcher {
    std::mutex mutex;
    std::deque<Clock::time_point> captured;  // hand-over times not yet seen here
    std::vector<double> latencies;
    uint64_t lost = 0;
    bool wasLoud = false;

    void captureAt(Clock::time_point t) {
        std::lock_guard lock(mutex);
        captured.push_back(t);
    }
    void observe(bool loud) {
        const auto seen = Clock::now();
        std::lock_guard lock(mutex);
        if (loud && !wasLoud) {
            // The newest burst captured before now; older unseen ones were lost on the way.
            std::optional<Clock::time_point> match;
            while (!captured.empty() && captured.front() <= seen) {
                if (match) ++lost;
                match = captured.front();
                captured.pop_front();
            }
            if (match) latencies.push_back(std::chrono::duration<double, std::milli>(seen - *match).count());
        }
        wasLoud = loud;
    }
};

struct VoiceSink : KVRRelayDataSink {
    KVRAudioOutputChannelManager* voices = nullptr;
    BurstMatcher* arrivals = nullptr;
    void receivedAudioData(std::span<const uint8_t> d, const KVRRelayAddress&) override {
        if (d.size() > kRelayHeader) {
            auto parsed = KVRAudioPayload::parse(d.subspan(kRelayHeader));
            arrivals->observe(parsed && parsed->level > 20);
        }
        voices->receivedAudioData(d, true);
    }
    void receivedVideoData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedDocmentData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedTextData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
};

std::shared_ptr<KVRRelayServer> joined(const std::string& id, uint16_t port) {
    KVRRelayServer::Options o;
    o.bindAddress = "127.0.0.1";
    o.replyWait = 2000ms;
    auto client = KVRRelayServer::initWithDelegateEx(o);
    if (!client) return nullptr;
    client->setInfo(id, "127.0.0.1", port);
    if (!client->getNATInfo() || !client->enterRoom(5)) return nullptr;
    return client;
}

// When each frame reached each stage. Capture stages know the capture sequence, the playback queue its
// own; the send thread and the playback queue link those to the frame counter.
struct StageClock {
    using Times = std::array<Clock::time_point, kVoiceStageCount>;
    std::mutex mutex;
    std::unordered_map<uint32_t, Times> byFrame;
    std::unordered_map<uint32_t, Times> byCapture;  // capture stages seen before the send thread linked them
    std::unordered_map<uint32_t, uint32_t> captureToFrame, playToFrame;
    std::unordered_set<uint32_t> burstCaptures, burstFrames;
    std::atomic<bool> nextIsBurst{false};
    uint32_t lastBurstOut = 0;  // the newest burst frame the output callback took, not yet heard

    static void stamp(Times& t, KVRVoiceStage stage, Clock::time_point at) {
        auto& slot = t[static_cast<size_t>(stage)];
        if (slot == Clock::time_point{}) slot = at;
    }

    void mark(KVRVoiceStage stage, uint32_t frame, uint32_t local, Clock::time_point at) {
        std::lock_guard lock(mutex);
        switch (stage) {
            case KVRVoiceStage::CaptureCallback:
            case KVRVoiceStage::CaptureQueued: {
                // Runs on the talker's pacing thread right after the generator filled this frame.
                auto linked = captureToFrame.find(local);
                if (stage == KVRVoiceStage::CaptureCallback && nextIsBurst.exchange(false)) {
                    // The send thread may have numbered the frame before this stage reported.
                    if (linked != captureToFrame.end())
                        burstFrames.insert(linked->second);
                    else
                        burstCaptures.insert(local);
                }
                stamp(linked != captureToFrame.end() ? byFrame[linked->second] : byCapture[local], stage, at);
                break;
            }
            case KVRVoiceStage::SendThread: {
                captureToFrame[local] = frame;
                auto& t = byFrame[frame];
                if (auto early = byCapture.find(local); early != byCapture.end()) {
                    for (size_t i = 0; i < t.size(); ++i)
                        if (early->second[i] != Clock::time_point{}) t[i] = early->second[i];
                    byCapture.erase(early);
                }
                if (burstCaptures.erase(local)) burstFrames.insert(frame);
                stamp(t, stage, at);
                break;
            }
            case KVRVoiceStage::PacketBuffer:
                playToFrame[local] = frame;
                stamp(byFrame[frame], stage, at);
                break;
            case KVRVoiceStage::OutputCallback: {
                auto linked = playToFrame.find(local);
                if (linked == playToFrame.end()) break;
                stamp(byFrame[linked->second], stage, at);
                if (burstFrames.count(linked->second)) lastBurstOut = linked->second;
                break;
            }
            default: stamp(byFrame[frame], stage, at); break;
        }
    }

    // The listener heard a burst start: the newest burst handed to the output has been played.
    void heardBurst(Clock::time_point at) {
        std::lock_guard lock(mutex);
        if (!lastBurstOut) return;
        stamp(byFrame[lastBurstOut], KVRVoiceStage::Played, at);
        lastBurstOut = 0;
    }
};
StageClock* stageClock = nullptr;

void probeHook(KVRVoiceStage stage, uint32_t frame, uint32_t local, KVRVoiceProbe::Clock::time_point at) {
    if (stageClock) stageClock->mark(stage, frame, local, at);
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const double rank = p * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(rank));
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (rank - static_cast<double>(lo));
}

// Prints one stretch of the path; returns its median, or nothing when no burst got there.
std::optional<double> summary(BurstMatcher& m, const char* what) {
    std::lock_guard lock(m.mutex);
    std::vector<double> sorted = m.latencies;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) {
        std::printf("voice latency: %s: no burst got there\n", what);
        return std::nullopt;
    }
    std::printf(
        "voice latency: %s: %zu bursts, %llu lost; min %.2f ms, median %.2f ms, p90 %.2f ms, "
        "p99 %.2f ms, max %.2f ms\n",
        what, sorted.size(), static_cast<unsigned long long>(m.lost + m.captured.size()), sorted.front(),
        percentile(sorted, 0.5), percentile(sorted, 0.9), percentile(sorted, 0.99), sorted.back());
    return percentile(sorted, 0.5);
}
// Prints the stage table; returns the relay hop's p99 (relay send to relay receive).
double printStages(StageClock& clock) {
    static const char* const kNames[kVoiceStageCount] = {"capture callback", "capture queue", "send thread",
                                                         "relay send",       "relay receive", "packet buffer",
                                                         "output callback",  "played"};
    std::lock_guard lock(clock.mutex);
    std::printf("voice latency: stage by stage (every frame; played: bursts only)\n");
    auto row = [&](int from, int to) -> double {
        std::vector<double> d;
        for (auto& [frame, t] : clock.byFrame) {
            const auto a = t[static_cast<size_t>(from)], b = t[static_cast<size_t>(to)];
            if (a != Clock::time_point{} && b != Clock::time_point{})
                d.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        }
        std::sort(d.begin(), d.end());
        std::printf("voice latency:   %-17s -> %-16s %5zu frames  median %7.3f ms  p99 %7.3f ms\n", kNames[from],
                    kNames[to], d.size(), percentile(d, 0.5), percentile(d, 0.99));
        return percentile(d, 0.99);
    };
    double relayHop = 0;
    for (int s = 0; s + 1 < kVoiceStageCount; ++s) {
        const double p99 = row(s, s + 1);
        if (s == static_cast<int>(KVRVoiceStage::RelaySend)) relayHop = p99;
    }
    row(0, kVoiceStageCount - 2);
    row(0, kVoiceStageCount - 1);
    return relayHop;
}

// Sender -> forwarding thread -> receiver over loopback UDP, one datagram per 20 ms, each carrying its
// send time; the forwarder and the receiver block in recv as the relay's threads do.
class LoopbackFloor {
public:
    bool start() {
        for (int& fd : fds_) fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 1; i < 3; ++i) {
            socklen_t len = sizeof addr_[i];
            if (fds_[i] < 0 || ::bind(fds_[i], reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
                ::getsockname(fds_[i], reinterpret_cast<sockaddr*>(&addr_[i]), &len) != 0)
                return false;
            timeval tv{0, 200000};  // so the threads notice the stop
            ::setsockopt(fds_[i], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        }
        if (fds_[0] < 0) return false;
        forwarder_ = std::thread([this] {
            std::array<char, 64> b{};
            while (running_) {
                const ssize_t n = ::recv(fds_[1], b.data(), b.size(), 0);
                if (n > 0)
                    ::sendto(fds_[1], b.data(), static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&addr_[2]),
                             sizeof addr_[2]);
            }
        });
        receiver_ = std::thread([this] {
            std::array<char, 64> b{};
            while (running_) {
                if (::recv(fds_[2], b.data(), b.size(), 0) != static_cast<ssize_t>(sizeof(int64_t))) continue;
                int64_t sent = 0;
                std::memcpy(&sent, b.data(), sizeof sent);
                const int64_t now = Clock::now().time_since_epoch().count();
                std::lock_guard lock(mutex_);
                latencies_.push_back(std::chrono::duration<double, std::milli>(Clock::duration(now - sent)).count());
            }
        });
        sender_ = std::thread([this] {
            auto next = Clock::now();
            while (running_) {
                next += 20ms;
                std::this_thread::sleep_until(next);
                const int64_t sent = Clock::now().time_since_epoch().count();
                ::sendto(fds_[0], &sent, sizeof sent, 0, reinterpret_cast<sockaddr*>(&addr_[1]), sizeof addr_[1]);
            }
        });
        return true;
    }
    std::vector<double> stop() {
        running_ = false;
        for (auto* t : {&sender_, &forwarder_, &receiver_})
            if (t->joinable()) t->join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
        std::lock_guard lock(mutex_);
        std::sort(latencies_.begin(), latencies_.end());
        return latencies_;
    }

private:
    std::array<int, 3> fds_{-1, -1, -1};
    std::array<sockaddr_in, 3> addr_{};
    std::atomic<bool> running_{true};
    std::thread sender_, forwarder_, receiver_;
    std::mutex mutex_;
    std::vector<double> latencies_;
};

double loadAverage() {
    double one = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = -1;
        std::fclose(f);
    }
    return one;
}
}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::clamp(std::atoi(argv[1]), 5, 3600) : 30;
    std::printf("voice latency: load average %.2f at the start\n", loadAverage());
    StageClock stages;
    stageClock = &stages;
    KVRVoiceProbe::set(&probeHook);

    KVRDevRelay::Options ro;
    ro.log = [](const std::string&) {};
    KVRDevRelay relay(ro);
    if (!relay.start()) {
        std::fprintf(stderr, "voice latency: the development relay could not start\n");
        return 1;
    }
    auto talkerRelay = joined("talker", relay.port());
    auto listenerRelay = joined("listener", relay.port());
    if (!talkerRelay || !listenerRelay) {
        std::fprintf(stderr, "voice latency: the relay clients could not join\n");
        return 1;
    }

    BurstMatcher played, arrived;
    // The generator runs right before the capture callback gets the frame it filled.
    auto talker = std::make_shared<KVRSyntheticAudioBackend>([&](int16_t* s, size_t n, uint64_t frame) {
        const bool burst = frame % kBurstEvery == 0;
        for (size_t i = 0; i < n; ++i)
            s[i] = burst ? static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * 1000.0 * i / 8000.0)) : 0;
        if (burst) {
            stages.nextIsBurst = true;
            const auto now = Clock::now();
            played.captureAt(now);
            arrived.captureAt(now);
        }
    });
    auto listener = std::make_shared<KVRSyntheticAudioBackend>();
    listener->setKeepPlayed(false);
    // The tap sees each mixed frame in the tick that took it from the channel's output callback.
    listener->setPlaybackTap([&](const int16_t* s, size_t n) {
        int peak = 0;
        for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
        const bool loud = peak > kThreshold;
        {
            std::lock_guard lock(played.mutex);
            if (loud && !played.wasLoud) stages.heardBurst(Clock::now());
        }
        played.observe(loud);
    });

    KVRAudioOutputChannelManager voices(listener);
    auto sink = std::make_shared<VoiceSink>();
    sink->voices = &voices;
    sink->arrivals = &arrived;
    listenerRelay->setDataSink(sink);
    auto speaking = std::make_shared<KVRSpeakingRight>();
    speaking->set(true);
    KVRAudioInputChannel channel(talker, std::make_shared<KVRAudioRelaySender>(talkerRelay), speaking);
    if (!channel.startAudio()) {
        std::fprintf(stderr, "voice latency: capture did not start\n");
        return 1;
    }
    std::printf("voice latency: %d s through the loopback relay, a burst every %llu frames\n", seconds,
                static_cast<unsigned long long>(kBurstEvery));

    LoopbackFloor floor;
    const bool floorRuns = floor.start();
    listener->startRealTime();
    const auto listenerStart = Clock::now();
    constexpr int kPhases = 5;
    double worstPhase = 0;
    for (int phase = 0; phase < kPhases; ++phase) {
        // Start the talker `offset` into one of the listener's 20 ms periods.
        const auto offset = std::chrono::microseconds(1000 + phase * 4000);
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - listenerStart);
        std::this_thread::sleep_for(20ms - since % 20ms + offset);
        const size_t before = [&] {
            std::lock_guard lock(played.mutex);
            return played.latencies.size();
        }();
        talker->startRealTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 1000 / kPhases));
        talker->stopRealTime();
        // Let the channel run dry, as between two talk spurts, before the next phase.
        std::this_thread::sleep_for(300ms);
        std::lock_guard lock(played.mutex);
        std::vector<double> part(played.latencies.begin() + static_cast<std::ptrdiff_t>(before),
                                 played.latencies.end());
        std::sort(part.begin(), part.end());
        worstPhase = std::max(worstPhase, percentile(part, 0.5));
        std::printf("voice latency: talker %2lld ms into the listener's period: median %.2f ms, max %.2f ms\n",
                    static_cast<long long>(offset.count() / 1000), percentile(part, 0.5),
                    part.empty() ? 0.0 : part.back());
    }
    listener->stopRealTime();
    const std::vector<double> floorLatencies = floorRuns ? floor.stop() : std::vector<double>{};
    channel.stopAudio();
    listenerRelay->setDataSink({});
    KVRVoiceProbe::set(nullptr);

    summary(arrived, "capture to relay arrival");
    const auto median = summary(played, "capture to playback");
    const double relayHop = printStages(stages);
    if (!floorLatencies.empty())
        std::printf(
            "voice latency: bare loopback floor (send -> forwarding thread -> receive), %zu datagrams: "
            "median %.3f ms, p99 %.3f ms, max %.3f ms\n",
            floorLatencies.size(), percentile(floorLatencies, 0.5), percentile(floorLatencies, 0.99),
            floorLatencies.back());
    else
        std::printf("voice latency: bare loopback floor: could not run\n");
    stageClock = nullptr;
    if (!median) return 1;
    const auto [p99, lost] = [&] {
        std::lock_guard lock(played.mutex);
        std::vector<double> sorted = played.latencies;
        std::sort(sorted.begin(), sorted.end());
        return std::pair{percentile(sorted, 0.99), played.lost + played.captured.size()};
    }();
    auto goal = [](const char* what, double value, double limit) {
        std::printf("voice latency: goal: %s %.2f ms (<= %.0f ms): %s\n", what, value, limit,
                    value <= limit ? "met" : "missed");
    };
    goal("median beyond the 20 ms frame", *median, 45);
    goal("p99 beyond the frame", p99, 80);
    goal("worst talker phase median", worstPhase, 55);
    goal("relay hop p99", relayHop, 5);
    if (!floorLatencies.empty())
        std::printf("voice latency: relay hop p99 above the bare loopback floor's p99: %.2f ms\n",
                    relayHop - percentile(floorLatencies, 0.99));
    std::printf("voice latency: goal: bursts lost %llu (none): %s\n", static_cast<unsigned long long>(lost),
                lost == 0 ? "met" : "missed");
    return 0;
}
