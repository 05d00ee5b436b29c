// The libpulse back-end against a private sound server with a null sink (started by the test fixture):
// devices, defaults, volume, a tone played on the sink coming back through its monitor, and the voice
// streams routed through the server's echo canceller where the server offers one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/KVRLog.h"
#include "platform/pulse/KVRPulseAudioBackend.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRSanitizedBuild.h"

namespace {
std::shared_ptr<KVRPulseAudioBackend> connect() {
    auto backend = KVRPulseAudioBackend::create("kvr-test");
    if (!backend)
        ADD_FAILURE() << "no sound server at PULSE_SERVER=" << (getenv("PULSE_SERVER") ? getenv("PULSE_SERVER") : "");
    return backend;
}

// pactl against the test's sound server: its standard output, or nothing when it failed.
std::optional<std::string> pactl(const std::string& args) {
    FILE* p = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    if (::pclose(p) != 0) return std::nullopt;
    return out;
}

// A module loaded for one test and unloaded at its end, so the other tests see the plain server.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& args) {
        if (auto out = pactl("load-module " + args)) id_ = std::to_string(std::atoi(out->c_str()));
    }
    ~LoadedModule() {
        if (!id_.empty()) pactl("unload-module " + id_);
    }
    bool loaded() const { return !id_.empty(); }

private:
    std::string id_;
};

std::string logText() { return kvrtest::readFile(KVRLogSettings::currentLogFile()); }

// What the server holds of our playback stream, in ms, as it reports it.
std::optional<double> buffered() {
    auto inputs = pactl("-f json list sink-inputs");
    if (!inputs) return std::nullopt;
    auto list = nlohmann::json::parse(*inputs, nullptr, false);
    if (!list.is_array()) return std::nullopt;
    for (auto& stream : list)
        if (stream.value("properties", nlohmann::json::object()).value("media.name", "") == "Kelvara playback")
            return stream.value("buffer_latency_usec", -1.0) / 1000.0;
    return std::nullopt;
}

bool hasDevice(const std::vector<KVRAudioDeviceInfo>& list, const std::string& id) {
    for (auto& d : list)
        if (d.identifier == id) return !d.name.empty() && d.name.size() <= 63;
    return false;
}
}  // namespace

TEST(KVRPulseAudioBackend, ListsNullSinkAndItsMonitorWithVolumes) {
    auto backend = connect();
    ASSERT_TRUE(backend);
    EXPECT_TRUE(hasDevice(backend->outputDevices(), "kvr_null"));
    EXPECT_TRUE(hasDevice(backend->inputDevices(), "kvr_null.monitor"));
    EXPECT_EQ(backend->defaultOutputDevice(), "kvr_null");
    EXPECT_TRUE(backend->defaultInputDevice().has_value());

    ASSERT_TRUE(backend->setVolume(false, "kvr_null", 0.5));
    EXPECT_NEAR(*backend->volume(false, "kvr_null"), 0.5, 0.01);
    ASSERT_TRUE(backend->setVolume(false, "kvr_null", 1.0));
    EXPECT_NEAR(*backend->volume(false, "kvr_null"), 1.0, 0.01);
    EXPECT_FALSE(backend->volume(true, "no_such_source").has_value());
    EXPECT_FALSE(backend->setVolume(true, "no_such_source", 0.3));
}

TEST(KVRPulseAudioBackend, ToneOnTheSinkIsCapturedFromItsMonitor) {
    auto backend = connect();
    ASSERT_TRUE(backend);
    auto tone = KVRSyntheticAudioBackend::tone(440, 0.5);
    uint64_t frameIndex = 0;
    auto output = backend->openOutputOn("kvr_null", [&](std::vector<uint8_t>& buf) {
        int16_t s[160];
        tone(s, 160, frameIndex++);
        for (int16_t v : s) {
            buf.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
            buf.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    });
    ASSERT_TRUE(output);

    std::mutex mutex;
    std::atomic<int> frames{0}, loudFrames{0}, wrongSize{0};
    auto input = backend->openInputOn("kvr_null.monitor", [&](const uint8_t* data, size_t size) {
        if (size != 320) ++wrongSize;
        int peak = 0;
        for (size_t i = 0; i + 1 < size; i += 2)
            peak = std::max(peak, std::abs(int(int16_t(data[i] | data[i + 1] << 8))));
        ++frames;
        if (peak > 8000) ++loudFrames;
    });
    ASSERT_TRUE(input);
    // The server needs about a second to get both streams going; poll, do not wait blindly.
    kvrtest::eventually([&] { return loudFrames >= 25; }, std::chrono::seconds(10));
    input->stop();
    output->stop();
    const int counted = frames;
    EXPECT_GE(loudFrames.load(), 25);
    EXPECT_EQ(wrongSize.load(), 0);
    // Stopped streams call back no more.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.load(), counted);
}

TEST(KVRPulseAudioBackend, PlayThroughOpensAndUnknownDevicesFail) {
    auto backend = connect();
    ASSERT_TRUE(backend);
    auto monitor = backend->openPlayThrough("kvr_null.monitor", "kvr_null");
    ASSERT_TRUE(monitor);
    monitor->stop();
    EXPECT_FALSE(backend->openInputOn("no_such_source", [](const uint8_t*, size_t) {}));
    EXPECT_FALSE(backend->openOutputOn("no_such_sink", [](std::vector<uint8_t>& b) { b.resize(320); }));
}

// Echo cancellation pairs one client's capture and playback streams that both want it; the filter
// modules then move them onto the canceller's source and sink.
TEST(KVRPulseAudioBackend, VoiceStreamsAreRoutedThroughTheEchoCanceller) {
    auto backend = connect();
    ASSERT_TRUE(backend);
    const auto available = [] {
        FILE* p = ::popen("pulseaudio --dump-modules 2>/dev/null", "r");
        std::string all;
        char chunk[4096];
        size_t n;
        while (p && (n = std::fread(chunk, 1, sizeof chunk, p)) > 0) all.append(chunk, n);
        if (p) ::pclose(p);
        return all;
    }();
    for (const char* module : {"module-echo-cancel", "module-filter-heuristics", "module-filter-apply"})
        if (available.find(module) == std::string::npos) GTEST_SKIP() << module << " is not installed";
    // The canceller refuses a sink's monitor as its microphone, so the microphone is a source of its own.
    LoadedModule microphone("module-null-source source_name=kvr_ec_mic");
    LoadedModule heuristics("module-filter-heuristics");
    LoadedModule apply("module-filter-apply");
    ASSERT_TRUE(microphone.loaded() && heuristics.loaded() && apply.loaded());

    auto output = backend->openOutputOn("kvr_null", [](std::vector<uint8_t>& b) { b.resize(b.size() + 320, 0); });
    auto input = backend->openInputOn("kvr_ec_mic", [](const uint8_t*, size_t) {});
    ASSERT_TRUE(output && input);

    // The capture stream's properties and the name of the source it reads from.
    struct Capture {
        std::string role, want, source;
    };
    auto capture = []() -> std::optional<Capture> {
        auto outputs = pactl("-f json list source-outputs");
        auto sources = pactl("-f json list short sources");
        if (!outputs || !sources) return std::nullopt;
        auto o = nlohmann::json::parse(*outputs, nullptr, false);
        auto s = nlohmann::json::parse(*sources, nullptr, false);
        if (!o.is_array() || !s.is_array()) return std::nullopt;
        for (auto& stream : o) {
            auto props = stream.value("properties", nlohmann::json::object());
            if (props.value("media.name", "") != "Kelvara capture") continue;
            Capture c{props.value("media.role", ""), props.value("filter.want", ""), {}};
            for (auto& source : s)
                if (source.value("index", -1) == stream.value("source", -2)) c.source = source.value("name", "");
            return c;
        }
        return std::nullopt;
    };
    std::optional<Capture> seen;
    kvrtest::eventually(
        [&] {
            seen = capture();
            return seen && seen->source.find("echo-cancel") != std::string::npos;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(seen) << "the capture stream is not listed";
    EXPECT_EQ(seen->role, "phone");
    EXPECT_EQ(seen->want, "echo-cancel");
    EXPECT_NE(seen->source.find("echo-cancel"), std::string::npos) << "capture reads from " << seen->source;
    input->stop();
    output->stop();
}

// Playback holds about 15 ms in the server and no more, whatever size the server rounds its requests
// to: a frame handed over waits for less than one frame.
TEST(KVRPulseAudioBackend, PlaybackHoldsLessThanAFrame) {
    auto backend = connect();
    ASSERT_TRUE(backend);
    auto tone = KVRSyntheticAudioBackend::tone(440, 0.3);
    uint64_t frameIndex = 0;
    auto output = backend->openOutputOn("kvr_null", [&](std::vector<uint8_t>& buf) {
        int16_t s[160];
        tone(s, 160, frameIndex++);
        for (int16_t v : s) {
            buf.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
            buf.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    });
    ASSERT_TRUE(output);
    double most = 0;
    int samples = 0;
    kvrtest::eventually(
        [&] {
            if (auto ms = buffered(); ms && *ms > 0) {
                most = std::max(most, *ms);
                ++samples;
            }
            return samples >= 20;
        },
        std::chrono::seconds(10));
    output->stop();
    ASSERT_GE(samples, 20);
    // A sanitizer build fills the stream too slowly to be held to the bound.
    if (!kvrtest::kSanitizedBuild) EXPECT_LE(most, 22.0) << "ms buffered in the server";
}

// A stream that runs dry (here the callback stalls once) keeps more queued from then on; after a calm
// without running dry it comes back down to its usual size. The log gives what the server granted.
TEST(KVRPulseAudioBackend, PlaybackQueueGrowsWhenItRunsDryAndShrinksInCalm) {
    auto backend =
        KVRPulseAudioBackend::create("kvr-test", KVRPulseAudioBackend::Streams::Voice, std::chrono::seconds(1));
    ASSERT_TRUE(backend);
    auto tone = KVRSyntheticAudioBackend::tone(440, 0.3);
    std::atomic<uint64_t> frameIndex{0};
    auto output = backend->openOutputOn("kvr_null", [&](std::vector<uint8_t>& buf) {
        if (frameIndex == 25) std::this_thread::sleep_for(std::chrono::milliseconds(120));
        int16_t s[160];
        tone(s, 160, frameIndex++);
        for (int16_t v : s) {
            buf.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
            buf.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    });
    ASSERT_TRUE(output);
    // The server rounds what is asked (its own latency rules), so the sizes it granted are compared.
    auto granted = [&](const std::string& why) {
        std::vector<int> sizes;
        const std::regex line("audio: playback " + why + "; it (?:now )?keeps up to ([0-9]+) ms queued");
        const std::string text = logText();
        for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
            sizes.push_back(std::stoi((*it)[1]));
        return sizes;
    };
    ASSERT_TRUE(kvrtest::eventually([&] { return !granted("ran dry").empty(); }, std::chrono::seconds(10)))
        << logText();
    ASSERT_EQ(granted("opened").size(), 1u) << logText();
    const int usual = granted("opened").front();
    EXPECT_GT(granted("ran dry").front(), usual) << logText();
    EXPECT_TRUE(kvrtest::eventually(
        [&] {
            auto down = granted("kept up");
            return !down.empty() && down.back() == usual;
        },
        std::chrono::seconds(30)))
        << logText();
    output->stop();
}
