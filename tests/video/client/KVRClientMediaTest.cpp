// The desktop client itself carries media: as the lecturer of a conference room of 8 on a virtual display
// and a private sound server with two null sinks (a microphone sink playing a 440 Hz tone, whose monitor
// is the default source, and a speaker sink recorded by parecord), its microphone reaches a student bot's
// recording, its test camera reaches the bot's saved frames, and the bot's 660 Hz tone is heard on its
// speaker.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <sndfile.h>

#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
constexpr int kRate = 8000;

bool onPath(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<int16_t> readWave(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    if (info.channels != 1 || info.samplerate != kRate) return {};
    return samples;
}

std::vector<int16_t> readRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The tone's frequency over the 20-ms windows loud enough to hold it (relayed voice has gaps where
// frames were lost or padded); how many seconds of it there were.
struct Heard {
    double hz = 0;
    double seconds = 0;
};
Heard heardTone(const std::vector<int16_t>& s) {
    Heard h;
    int loudest = 0;
    for (int16_t v : s) loudest = std::max(loudest, std::abs(int(v)));
    if (loudest < 500) return h;
    const int floor = loudest / 3;
    size_t crossings = 0, voiced = 0;
    for (size_t f = 0; f + 160 <= s.size(); f += 160) {
        int peak = 0;
        for (size_t i = f; i < f + 160; ++i) peak = std::max(peak, std::abs(int(s[i])));
        if (peak < floor) continue;
        voiced += 160;
        for (size_t i = f + 1; i < f + 160; ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    }
    if (voiced == 0) return h;
    h.seconds = double(voiced) / kRate;
    h.hz = double(crossings) / 2.0 * kRate / double(voiced) * 160.0 / 159.0;
    return h;
}

class ClientMedia : public KVRDevServerRoom {
protected:
    void SetUp() override {
        if (!onPath("pulseaudio") || !onPath("pactl") || !onPath("paplay") || !onPath("parecord"))
            GTEST_SKIP() << "pulseaudio and its utilities (pactl, paplay, parecord) are not installed";
        KVRDevServerRoom::SetUp();
        pulse_ = dir.path() / "pulse";
        ASSERT_EQ(std::system(("bash " KVR_PULSE_SCRIPT " start " + pulse_.string()).c_str()), 0);
        for (const char* cmd :
             {"load-module module-null-sink sink_name=kvr_mic", "load-module module-null-sink sink_name=kvr_spk",
              "set-default-source kvr_mic.monitor", "set-default-sink kvr_spk"})
            ASSERT_EQ(std::system((pulseEnv() + " pactl " + std::string(cmd) + " >/dev/null").c_str()), 0) << cmd;
    }
    void TearDown() override {
        for (auto* c : {&client_, &bot_, &mic_, &speaker_})
            if (*c) {
                (*c)->terminate();
                (*c)->wait(20s);
                c->reset();
            }
        if (!pulse_.empty()) std::system(("bash " KVR_PULSE_SCRIPT " stop " + pulse_.string()).c_str());
        KVRDevServerRoom::TearDown();
    }
    std::string pulseEnv() const {
        return "XDG_RUNTIME_DIR=" + pulse_.string() + " PULSE_SERVER=unix:" + (pulse_ / "pulse" / "native").string();
    }
    std::vector<std::string> withPulse(std::vector<std::string> args) const {
        std::vector<std::string> all{"/usr/bin/env", "XDG_RUNTIME_DIR=" + pulse_.string(),
                                     "PULSE_SERVER=unix:" + (pulse_ / "pulse" / "native").string()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    // A room of 8: its wall shows eight tiles.
    std::string roomOf8(const std::string& uid, int role) const {
        std::string u = kvrtest::launchUrl(server.ports().main, server.ports().relay, uid, role);
        u.replace(u.find("maxuser=50"), 10, "maxuser=8");
        return u;
    }
    void writeTone(const std::string& file, double hz, int seconds) {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> s(static_cast<size_t>(kRate * seconds));
        for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(12000 * std::sin(2 * M_PI * hz * double(i) / kRate));
        sf_write_short(f, s.data(), static_cast<sf_count_t>(s.size()));
        sf_close(f);
    }
    std::string diagnostics() const {
        std::string all = kvrtest::readFile(path("client.out")) + kvrtest::readFile(path("bot.out"));
        all += home_.log();
        return all.size() > 6000 ? all.substr(all.size() - 6000) : all;
    }

    kvrtest::ClientHome home_{dir.path()};
    fs::path pulse_;
    std::unique_ptr<kvrtest::ChildProcess> client_, bot_, mic_, speaker_;
};
}  // namespace

TEST_F(ClientMedia, MicrophoneCameraAndSpeakerOfTheDesktopClientCarryMedia) {
    writeTone(path("mic.wav"), 440, 90);
    mic_ = std::make_unique<kvrtest::ChildProcess>(withPulse({"paplay", "--device=kvr_mic", path("mic.wav")}),
                                                   path("paplay.out"));
    speaker_ = std::make_unique<kvrtest::ChildProcess>(
        withPulse({"parecord", "--raw", "--device=kvr_spk.monitor", "--rate=8000", "--channels=1", "--format=s16le",
                   path("speaker.raw")}),
        path("parecord.out"));

    client_ = std::make_unique<kvrtest::ChildProcess>(
        home_.command(
            KVR_CLIENT_EXE, {"--new-instance", "--test-camera", roomOf8("lect1", 1)},
            {"XDG_RUNTIME_DIR=" + pulse_.string(), "PULSE_SERVER=unix:" + (pulse_ / "pulse" / "native").string()}),
        path("client.out"));

    const fs::path frames = dir.path() / "frames";
    fs::create_directories(frames);
    bot_ = std::make_unique<kvrtest::ChildProcess>(
        std::vector<std::string>{KVR_BOT_EXE, "--url", roomOf8("stud1", 0), "--wait-users", "2", "--tone", "660",
                                 "--record-audio", path("bot.wav"), "--save-frames", frames.string(), "--save-every",
                                 "5"},
        path("bot.out"));
    // Ten seconds of media once both are in; a loaded machine takes its while to start the client.
    ASSERT_TRUE(kvrtest::eventually(
        [&] {
            return kvrtest::readFile(path("bot.out")).find("users in the room; actions start") != std::string::npos;
        },
        70s))
        << diagnostics();
    std::this_thread::sleep_for(10s);
    bot_->terminate();  // it leaves in order and closes its recording
    ASSERT_EQ(bot_->wait(20s), 0) << diagnostics();
    speaker_->terminate();
    speaker_->wait(10s);

    // Our microphone's tone in the student's recording.
    const Heard atStudent = heardTone(readWave(path("bot.wav")));
    EXPECT_GT(atStudent.seconds, 2.0) << diagnostics();
    EXPECT_NEAR(atStudent.hz, 440.0, 10.0) << diagnostics();

    // Our test camera in the student's saved frames: real pictures, not blank.
    std::vector<fs::path> saved;
    for (const auto& f : fs::directory_iterator(frames))
        if (f.path().filename().string().rfind("lect1_", 0) == 0) saved.push_back(f.path());
    ASSERT_FALSE(saved.empty()) << diagnostics();
    const QImage picture(QString::fromStdString(saved.back().string()));
    ASSERT_FALSE(picture.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y) & 0xF0F0F0);
    EXPECT_GT(colours.size(), 8u) << "the pattern, not a flat picture";

    // The student's tone on our speaker.
    const Heard atLecturer = heardTone(readRaw(path("speaker.raw")));
    EXPECT_GT(atLecturer.seconds, 2.0) << diagnostics();
    EXPECT_NEAR(atLecturer.hz, 660.0, 12.0) << diagnostics();
}
