// Voice latency through a real sound server: a private PulseAudio daemon with two null sinks. The
// benchmark speaks timed bursts into the first sink ("mouth"); the talker's client captures from its
// monitor, sends through the development relay on loopback, and the listener's client plays into the
// second sink ("ear"). Both monitors are recorded by the benchmark with the same stream settings, so
// mouth-to-ear is the time between a burst's onset in the first monitor and in the second.
// In the same run a bare libpulse loop, with the client's buffer attributes, copies the first monitor
// straight to the second sink: the server's own floor. Prints both, their difference, and the goal;
// then the client's figure once more with the server's echo canceller in the path.
//
//   bench_voice_sound_server [seconds per run]      (default 10)
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KVRDevRelay.h"
#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRAudioOutputChannelManager.h"
#include "audio/KVRAudioRelaySender.h"
#include "platform/pulse/KVRPulseAudioBackend.h"
#include "relay/KVRRelayDataSink.h"
#include "relay/KVRRelayServer.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
constexpr uint64_t kBurstEvery = 10;  // frames: a burst about every 200 ms
constexpr int kThreshold = 4000;
constexpr int kCancelledThreshold = 400;
constexpr int kFrameSamples = 160;
const char* const kMouth = "kvr_mouth";
const char* const kEar = "kvr_ear";

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const double rank = p * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(rank));
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (rank - static_cast<double>(lo));
}

double loadAverage() {
    double one = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = -1;
        std::fclose(f);
    }
    return one;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The onset of a burst in a 20 ms frame that has just been delivered: the frame's end is about now,
// the first loud sample was that many samples earlier.
std::optional<Clock::time_point> onsetIn(const uint8_t* data, size_t size, bool& wasLoud, int threshold) {
    const auto now = Clock::now();
    const size_t samples = size / 2;
    for (size_t i = 0; i < samples; ++i) {
        const int v = std::abs(static_cast<int>(static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8))));
        if (v > threshold) {
            const bool fresh = !wasLoud;
            wasLoud = true;
            if (!fresh) return std::nullopt;
            return now - std::chrono::microseconds(static_cast<int64_t>((samples - i) * 1000000 / 8000));
        }
    }
    wasLoud = false;
    return std::nullopt;
}

// Mouth onsets, and ear onsets matched to the newest mouth onset before them.
struct Matcher {
    std::mutex mutex;
    std::deque<Clock::time_point> spoken;
    std::vector<double> latencies;
    uint64_t lost = 0;
    bool mouthLoud = false, earLoud = false;
    bool counting = false;
    int earThreshold = kThreshold;

    void mouth(const uint8_t* d, size_t n) {
        std::lock_guard lock(mutex);
        if (auto t = onsetIn(d, n, mouthLoud, kThreshold); t && counting) spoken.push_back(*t);
    }
    void ear(const uint8_t* d, size_t n) {
        std::lock_guard lock(mutex);
        auto t = onsetIn(d, n, earLoud, earThreshold);
        if (!t || !counting) return;
        std::optional<Clock::time_point> match;
        while (!spoken.empty() && spoken.front() <= *t) {
            if (match) ++lost;
            match = spoken.front();
            spoken.pop_front();
        }
        if (match) latencies.push_back(std::chrono::duration<double, std::milli>(*t - *match).count());
    }
    void begin(int earLevel = kThreshold) {
        std::lock_guard lock(mutex);
        earThreshold = earLevel;
        spoken.clear();
        latencies.clear();
        lost = 0;
        counting = true;
    }
    // Median, or nothing when no burst got through.
    std::optional<double> report(const char* what) {
        std::lock_guard lock(mutex);
        counting = false;
        std::vector<double> s = latencies;
        std::sort(s.begin(), s.end());
        if (s.empty()) {
            std::printf("voice sound server: %s: no burst got through\n", what);
            return std::nullopt;
        }
        std::printf(
            "voice sound server: %s: %zu bursts, %llu lost; min %.2f ms, median %.2f ms, p90 %.2f ms, p99 %.2f ms\n",
            what, s.size(), static_cast<unsigned long long>(lost + spoken.size()), s.front(), percentile(s, 0.5),
            percentile(s, 0.9), percentile(s, 0.99));
        return percentile(s, 0.5);
    }
};

// The floor: the mouth's monitor copied to the ear with plain libpulse and the client's buffer
// attributes, each fragment written to the playback stream as soon as it is read.
class BareLoop {
public:
    ~BareLoop() { stop(); }

    bool start(const std::string& source, const std::string& sink) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "voice floor");
        if (!context_) return false;
        pa_context_set_state_callback(
            context_,
            [](pa_context*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); }, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        pa_threaded_mainloop_lock(loop_);
        bool ok = pa_threaded_mainloop_start(loop_) == 0;
        while (ok) {
            const auto st = pa_context_get_state(context_);
            if (st == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(st))
                ok = false;
            else
                pa_threaded_mainloop_wait(loop_);
        }
        if (ok) {
            const pa_sample_spec voiceFormat = {PA_SAMPLE_S16LE, 8000, 1};
            pa_buffer_attr attr;
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = KVRPulseAudioBackend::kPlaybackTargetBytes;
            attr.prebuf = KVRPulseAudioBackend::kPlaybackPeriodBytes;
            attr.minreq = KVRPulseAudioBackend::kPlaybackPeriodBytes;
            attr.fragsize = KVRPulseAudioBackend::kCaptureFragmentBytes;
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
            play_ = pa_stream_new(context_, "floor playback", &voiceFormat, nullptr);
            record_ = pa_stream_new(context_, "floor capture", &voiceFormat, nullptr);
            ok = play_ && record_;
            if (ok) {
                pa_stream_set_read_callback(record_, &BareLoop::onRead, this);
                ok = pa_stream_connect_playback(play_, sink.c_str(), &attr, flags, nullptr, nullptr) == 0 &&
                     pa_stream_connect_record(record_, source.c_str(), &attr, flags) == 0;
            }
        }
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    void stop() {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        for (pa_stream** s : {&record_, &play_}) {
            if (!*s) continue;
            pa_stream_set_read_callback(*s, nullptr, nullptr);
            pa_stream_disconnect(*s);
            pa_stream_unref(*s);
            *s = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

private:
    static void onRead(pa_stream* s, size_t, void* self) {
        auto* loop = static_cast<BareLoop*>(self);
        const void* data = nullptr;
        size_t n = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
            // No more than the playback stream asks for: what does not fit would only queue up
            // behind its target, and a floor holds no backlog.
            if (pa_stream_get_state(loop->play_) == PA_STREAM_READY) {
                const size_t room = std::min(n, pa_stream_writable_size(loop->play_));
                if (data) {
                    pa_stream_write(loop->play_, data, room, nullptr, 0, PA_SEEK_RELATIVE);
                } else if (room) {
                    std::vector<uint8_t> hole(room, 0);
                    pa_stream_write(loop->play_, hole.data(), room, nullptr, 0, PA_SEEK_RELATIVE);
                }
            }
            pa_stream_drop(s);
        }
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* record_ = nullptr;
    pa_stream* play_ = nullptr;
};

struct VoiceSink : KVRRelayDataSink {
    KVRAudioOutputChannelManager* voices = nullptr;
    void receivedAudioData(std::span<const uint8_t> d, const KVRRelayAddress&) override {
        voices->receivedAudioData(d, true);
    }
    void receivedVideoData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedDocmentData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedTextData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
};

std::shared_ptr<KVRRelayServer> joined(const std::string& id, uint16_t port) {
    KVRRelayServer::Options o;
    o.bindAddress = "127.0.0.1";
    o.replyWait = 3000ms;
    auto client = KVRRelayServer::initWithDelegateEx(o);
    if (!client) return nullptr;
    client->setInfo(id, "127.0.0.1", port);
    if (!client->getNATInfo() || !client->enterRoom(5)) return nullptr;
    return client;
}

// Through the client: capture, send thread, relay, playback channel. Nothing when a part did not start.
std::optional<double> throughClient(const std::shared_ptr<KVRAudioBackend>& talkerSound,
                                    const std::shared_ptr<KVRAudioBackend>& listenerSound, Matcher& matcher,
                                    int seconds, const char* what, std::chrono::milliseconds settle = 1500ms,
                                    int earThreshold = kThreshold) {
    KVRDevRelay::Options ro;
    ro.log = [](const std::string&) {};
    KVRDevRelay relay(ro);
    if (!relay.start()) {
        std::fprintf(stderr, "voice sound server: the development relay could not start\n");
        return std::nullopt;
    }
    auto talkerRelay = joined("talker", relay.port());
    auto listenerRelay = joined("listener", relay.port());
    if (!talkerRelay || !listenerRelay) {
        std::fprintf(stderr, "voice sound server: the relay clients could not join\n");
        return std::nullopt;
    }
    KVRAudioOutputChannelManager voices(listenerSound);
    auto sink = std::make_shared<VoiceSink>();
    sink->voices = &voices;
    listenerRelay->setDataSink(sink);
    auto speaking = std::make_shared<KVRSpeakingRight>();
    speaking->set(true);
    KVRAudioInputChannel channel(talkerSound, std::make_shared<KVRAudioRelaySender>(talkerRelay), speaking);
    if (!channel.startAudio()) {
        std::fprintf(stderr, "voice sound server: capture did not start\n");
        return std::nullopt;
    }
    // The listener's channel opens with the first payload; the streams need a moment to settle.
    std::this_thread::sleep_for(settle);
    matcher.begin(earThreshold);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto median = matcher.report(what);
    channel.stopAudio();
    listenerRelay->setDataSink({});
    return median;
}

// The private daemon for the run, stopped again on every way out.
struct PrivateServer {
    std::string script = std::string(KVR_SOURCE_DIR) + "/scripts/pulse-test-daemon.sh";
    std::string dir;
    bool up = false;
    PrivateServer() {
        char name[] = "/tmp/kvr-voice-server-XXXXXX";
        if (!::mkdtemp(name)) return;
        dir = name;
        up = run("bash " + script + " start " + dir);
        if (!up) return;
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
    }
    ~PrivateServer() {
        if (up) run("bash " + script + " stop " + dir);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};
}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::clamp(std::atoi(argv[1]), 3, 600) : 10;
    std::printf("voice sound server: load average %.2f at the start\n", loadAverage());
    PrivateServer server;
    if (!server.up) {
        std::printf("voice sound server: skipped, no private sound server could be started\n");
        return 0;
    }
    for (const char* sink : {kMouth, kEar})
        if (!run(std::string("pactl load-module module-null-sink sink_name=") + sink)) {
            std::printf("voice sound server: skipped, the null sinks could not be made\n");
            return 0;
        }

    // The benchmark's own streams are instruments: no echo canceller may take them over.
    auto bench = KVRPulseAudioBackend::create("voice bench", KVRPulseAudioBackend::Streams::Plain);
    auto talkerSound = KVRPulseAudioBackend::create("talker");
    auto listenerSound = KVRPulseAudioBackend::create("listener");
    if (!bench || !talkerSound || !listenerSound) {
        std::fprintf(stderr, "voice sound server: cannot connect to the private sound server\n");
        return 1;
    }

    Matcher matcher;
    // The mouth: 20 ms bursts about every 200 ms, silence between. Pitch and spacing vary from burst to
    // burst: an echo canceller would take identical bursts at a steady pace for an echo of the one
    // before and cancel them. Each starts at a random sample of its frame, as speech does: the talker's
    // capture frames are in step with the mouth's frames here, and bursts on their boundaries would
    // always wait a whole frame to be captured.
    std::mt19937 rng(1);
    uint64_t spokenFrames = 0, nextBurst = 0;
    double pitch = 1000;
    int loudLeft = 0;  // samples of the current burst still to speak
    uint64_t burstSample = 0;
    auto mouth = bench->openOutputOn(kMouth, [&](std::vector<uint8_t>& out) {
        int onset = kFrameSamples;
        if (spokenFrames++ == nextBurst) {
            nextBurst += kBurstEvery - 2 + rng() % 5;
            pitch = 500.0 + static_cast<double>(rng() % 1500);
            onset = static_cast<int>(rng() % kFrameSamples);
        }
        for (int i = 0; i < kFrameSamples; ++i) {
            if (i == onset) {
                loudLeft = kFrameSamples;
                burstSample = 0;
            }
            int16_t v = 0;
            if (loudLeft > 0) {
                --loudLeft;
                v = static_cast<int16_t>(
                    16000 * std::sin(2 * std::numbers::pi * pitch * static_cast<double>(burstSample++) / 8000.0));
            }
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    });
    auto mouthMonitor =
        bench->openInputOn(std::string(kMouth) + ".monitor", [&](const uint8_t* d, size_t n) { matcher.mouth(d, n); });
    auto earMonitor =
        bench->openInputOn(std::string(kEar) + ".monitor", [&](const uint8_t* d, size_t n) { matcher.ear(d, n); });
    if (!mouth || !mouthMonitor || !earMonitor) {
        std::fprintf(stderr, "voice sound server: the benchmark's own streams did not open\n");
        return 1;
    }

    // The clients open the defaults, as the desktop client does. Only now: a stream opened on the
    // default device follows it when it changes, and the benchmark's own must stay where they are.
    run(std::string("pactl set-default-source ") + kMouth + ".monitor");
    run(std::string("pactl set-default-sink ") + kEar);
    auto client = throughClient(talkerSound, listenerSound, matcher, seconds, "mouth to ear through the client");
    std::this_thread::sleep_for(300ms);

    // The floor: the same bursts, straight from the mouth's monitor to the ear.
    std::optional<double> floor;
    {
        BareLoop loop;
        if (!loop.start(std::string(kMouth) + ".monitor", kEar)) {
            std::fprintf(stderr, "voice sound server: the bare libpulse loop did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(1s);
        matcher.begin();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        floor = matcher.report("mouth to ear through a bare libpulse loop (the floor)");
    }
    if (!client || !floor) return 1;
    const double above = *client - *floor;
    std::printf("voice sound server: goal: the client's median above the floor %.2f ms (<= 30 ms): %s\n", above,
                above <= 30.0 ? "met" : "missed");

    // With the server's echo canceller: the filter modules pair one client's capture and playback, so
    // talker and listener share a connection here, as one desktop client talks and listens. The
    // canceller refuses a sink's monitor as its microphone, hence a source remapped from it.
    if (!run(std::string("pactl load-module module-remap-source source_name=kvr_mic master=") + kMouth + ".monitor") ||
        !run("pactl load-module module-filter-heuristics") || !run("pactl load-module module-filter-apply")) {
        std::printf("voice sound server: no echo canceller figure: the filter modules did not load\n");
        return 0;
    }
    run("pactl set-default-source kvr_mic");
    // The mouth's monitor was the default source, so the server moved the benchmark's stream on it to
    // the new default along with it; reopened on the monitor by name, it stays there.
    mouthMonitor.reset();
    mouthMonitor =
        bench->openInputOn(std::string(kMouth) + ".monitor", [&](const uint8_t* d, size_t n) { matcher.mouth(d, n); });
    if (!mouthMonitor) return 1;
    auto both = KVRPulseAudioBackend::create("talker and listener");
    if (!both) return 1;
    // The canceller takes a few seconds to align its two sides before sound comes through, and its gain
    // control turns the microphone down (to a third here, about -29 dB): the bursts reach the ear at
    // about a tenth of their level, still far above the silence between them.
    const auto cancelled =
        throughClient(both, both, matcher, seconds, "mouth to ear with the echo canceller", 4s, kCancelledThreshold);
    const bool applied = run("pactl list short sources | grep -q echo-cancel");
    std::printf("voice sound server: the echo canceller %s\n", applied ? "was applied" : "was not applied");
    if (cancelled) std::printf("voice sound server: the echo canceller adds %.2f ms\n", *cancelled - *client);
    return 0;
}
