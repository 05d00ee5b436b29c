// The desktop client itself on a virtual display, as a lecturer whose launch grants on-demand recording,
// in lecture time, with a student bot sending video and a 440 Hz tone: it records by itself; SIGTERM stops,
// merges, uploads the MP4 and its information file and clears its recording files; a SIGKILL leaves a
// capture in the user's data folder that still opens, with the tone in it, and the next start offers it,
// merges it and uploads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRMovieProbe.h"
#include "support/KVRSanitizedBuild.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using kvrtest::filesEndingWith;
using kvrtest::Movie;
using kvrtest::readMovie;

namespace {
// The power of `hz` in samples [from, from + count) by the Goertzel recurrence.
double powerAt(const std::vector<float>& x, size_t from, size_t count, int rate, double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && i < x.size(); ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Whether some half second of the sound holds a 440 Hz tone standing well above its neighbours.
bool hasTone440(const Movie& m) {
    const int rate = m.audio.sampleRate;
    if (rate <= 0) return false;
    const size_t window = static_cast<size_t>(rate / 2);
    for (size_t at = 0; at + window <= m.sound.size(); at += window) {
        const double tone = powerAt(m.sound, at, window, rate, 440);
        bool above = tone > 1e-3 * double(window) * double(window);  // not silence
        for (double other : {220.0, 330.0, 550.0, 880.0, 1500.0})
            above = above && tone > 20 * powerAt(m.sound, at, window, rate, other);
        if (above) return true;
    }
    return false;
}

class RecordingClient : public KVRDevServerRoom {
protected:
    void SetUp() override {
        KVRDevServerRoom::SetUp();
        pulse_ = dir.path() / "pulse";
        ASSERT_EQ(std::system(("bash " KVR_PULSE_SCRIPT " start " + pulse_.string()).c_str()), 0);
    }
    void TearDown() override {
        client_.reset();
        bot_.reset();
        std::system(("bash " KVR_PULSE_SCRIPT " stop " + pulse_.string()).c_str());
        KVRDevServerRoom::TearDown();
    }
    // The client as the lecturer in lecture time, playing on the private sound server; a tone bot in the room.
    void startLecture() {
        startBot();
        startClient();
    }
    void startBot() {
        bot_ = std::make_unique<kvrtest::ChildProcess>(
            // The room holds more than 8: a student speaks while holding the push-to-talk key. The key goes to
            // the lecturer, so it is pressed once the lecturer is in and has set up the room: the lecturer's
            // first published state, a moment after it enters (longer on a loaded machine), would undo a
            // press that came before it.
            std::vector<std::string>{KVR_BOT_EXE, "--url", url("stud1", 0), "--video", "--tone", "440", "--wait-users",
                                     "2", "--push-talk", "3:600"},
            path("bot.out"));
    }
    // The lecturer's client.
    void startClient(const std::string& name = "client.out") {
        const auto now = std::chrono::system_clock::now();
        const std::string lecture = "&Rectype=1&RecQuality=2&RoomOpenTime=" + kvrtest::launchTime(now - 1h) +
                                    "&RoomCloseTime=" + kvrtest::launchTime(now + 1h);
        client_ = std::make_unique<kvrtest::ChildProcess>(
            home_.command(
                KVR_CLIENT_EXE, {"--new-instance", url("lect1", 1, lecture)},
                {"XDG_RUNTIME_DIR=" + pulse_.string(), "PULSE_SERVER=unix:" + (pulse_ / "pulse" / "native").string()}),
            path(name));
    }
    std::string url(const std::string& uid, int role, const std::string& extra = {}) {
        return kvrtest::launchUrl(server.ports().main, server.ports().relay, uid, role, extra);
    }
    // Waits for the recording's start; the moment it was seen.
    std::optional<std::chrono::steady_clock::time_point> recordingStarted() {
        if (!kvrtest::eventually([&] { return clientLog().find("screen recorder : recording ") != std::string::npos; },
                                 40s))
            return std::nullopt;
        return std::chrono::steady_clock::now();
    }
    // The length the client logs at the stop ("screen recorder : 10.2 s in ...").
    double recordedSeconds() const {
        const std::string log = clientLog();
        const std::string mark = "screen recorder : ";
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
            const size_t end = log.find(" s in ", at);
            if (end == std::string::npos || end - at > mark.size() + 12) continue;
            return std::atof(log.substr(at + mark.size(), end - at - mark.size()).c_str());
        }
        return 0;
    }
    fs::path tmp() const { return home_.tmp(); }
    fs::path recordings() const { return home_.data() / "kelvara" / "recordings"; }
    std::string clientLog() const { return home_.log(); }
    // A lecture recorded for 10 s and then killed; the capture it leaves in `captures`.
    // (The student's tone starts a moment after the recording and the last fragment before the kill is lost, so a
    // shorter lecture may hold no tone on a loaded machine: 6 s lost it in 2 of 4 runs, 8 s in about 1 of 8.)
    void killDuringRecording(std::vector<fs::path>& captures) {
        startLecture();
        const auto started = recordingStarted();
        ASSERT_TRUE(started) << diagnostics();
        std::this_thread::sleep_until(*started + 10s);
        ::kill(client_->pid(), SIGKILL);
        ASSERT_TRUE(client_->wait(10s));
        captures = filesEndingWith(recordings(), "_temp.mov");
        ASSERT_EQ(captures.size(), 1u) << diagnostics();
    }
    std::string diagnostics() const {
        return clientLog() + kvrtest::readFile(path("client.out")) + kvrtest::readFile(path("bot.out"));
    }

    kvrtest::ClientHome home_{dir.path()};
    fs::path pulse_;
    std::unique_ptr<kvrtest::ChildProcess> bot_, client_;
};
}  // namespace

TEST_F(RecordingClient, RecordsOnDemandByItselfAndUploadsTheMP4BeforeItLeaves) {
    startLecture();
    const auto started = recordingStarted();
    ASSERT_TRUE(started) << diagnostics();
    std::this_thread::sleep_until(*started + 10s);
    client_->terminate();
    ASSERT_TRUE(client_->wait(120s)) << diagnostics();

    // The leave waited for the merge and the upload: the server has the MP4 and its information file, and
    // no temporary file of the recording is left.
    const auto mp4s = filesEndingWith(server.dataFolder() / "logserver" / "ondemand", ".mp4");
    ASSERT_EQ(mp4s.size(), 1u) << diagnostics();
    EXPECT_EQ(filesEndingWith(server.dataFolder() / "logserver" / "ondemand", ".ini").size(), 1u) << diagnostics();
    for (const char* left : {".mp4", ".ini", "_temp.mov", ".wav", ".journal"})
        EXPECT_TRUE(filesEndingWith(recordings(), left).empty()) << left << " left\n" << diagnostics();
    EXPECT_TRUE(filesEndingWith(tmp(), "_temp.mov").empty());
    const Movie m = readMovie(mp4s[0].string());
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.video.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(m.video.width, 1280);
    EXPECT_EQ(m.video.height, 720);
    // The stop comes through the client's leave, which takes its while on a busy machine: the movie is held
    // to the length the recorder reports, and that to the ten seconds asked for.
    const double recorded = recordedSeconds();
    EXPECT_GE(recorded, 9.5) << diagnostics();
    EXPECT_NEAR(m.video.seconds, recorded, 0.5) << diagnostics();
    EXPECT_EQ(m.audio.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(m.audio.sampleRate, 48000);
    EXPECT_EQ(m.audio.channels, 2);
    EXPECT_NEAR(m.audio.seconds, m.video.seconds, 0.1) << "sound and picture end together";
    EXPECT_NEAR(m.video.seconds, 10.0, 0.5) << diagnostics();
    // A sanitizer build cannot be held to mixing the voices as fast as they come.
    if (!kvrtest::kSanitizedBuild) {
        EXPECT_TRUE(hasTone440(m)) << "the student's tone is in the recording\n" << diagnostics();
    }
}

TEST_F(RecordingClient, AKilledClientLeavesACaptureThatOpensWithItsPictureAndSound) {
    std::vector<fs::path> captures;
    ASSERT_NO_FATAL_FAILURE(killDuringRecording(captures));
    const Movie m = readMovie(captures[0].string());
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.video.codec, AV_CODEC_ID_H264);
    // Every fragment flushed before the kill is readable: all but the last second or so of the picture.
    EXPECT_GE(m.video.seconds, 5.5) << diagnostics();
    EXPECT_EQ(m.audio.codec, AV_CODEC_ID_AAC) << "the running mix is in the capture";
    // A sanitizer build mixes too slowly for the tone to be sure to reach the capture before the kill.
    if (!kvrtest::kSanitizedBuild) {
        EXPECT_TRUE(hasTone440(m)) << "the student's tone is in the capture\n" << diagnostics();
    }
}

TEST_F(RecordingClient, AKilledClientsRecordingIsOfferedAtTheNextStartAndUploaded) {
    std::vector<fs::path> captures;
    ASSERT_NO_FATAL_FAILURE(killDuringRecording(captures));
    const std::string stem = captures[0].filename().string().substr(0, captures[0].filename().string().size() - 9);

    // The next start asks once the room has started; Return is "Yes".
    startClient("again.out");
    std::string box;
    ASSERT_TRUE(kvrtest::eventually(
        [&] {
            FILE* p = ::popen("xdotool search --onlyvisible --name '^Kelvara$' 2>/dev/null", "r");
            char line[64] = {};
            const bool found = p && std::fgets(line, sizeof line, p);
            if (p) ::pclose(p);
            box = found ? std::string(line) : std::string();
            while (!box.empty() && box.back() == '\n') box.pop_back();
            return found && clientLog().find("found the interrupted recording") != std::string::npos;
        },
        60s))
        << "no question\n"
        << diagnostics() << kvrtest::readFile(path("again.out"));
    EXPECT_NE(clientLog().find("found the interrupted recording " + captures[0].string()), std::string::npos);
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + box + " key Return").c_str()), 0);

    // Merged from what the capture holds and uploaded under its own name, as the recording would have been.
    const fs::path uploaded = server.dataFolder() / "logserver" / "ondemand" / "MATH101" / (stem + ".mp4");
    ASSERT_TRUE(kvrtest::eventually(
        [&] { return fs::exists(uploaded) && clientLog().find("is delivered") != std::string::npos; }, 90s))
        << diagnostics() << kvrtest::readFile(path("again.out"));
    EXPECT_TRUE(fs::exists(server.dataFolder() / "logserver" / "ondemand" / "MATH101" / (stem + ".ini")));
    const Movie m = readMovie(uploaded.string());
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.video.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(m.audio.codec, AV_CODEC_ID_AAC);
    EXPECT_GE(m.video.seconds, 5.5) << "all but the last fragment of the ten seconds";
    if (!kvrtest::kSanitizedBuild) {
        EXPECT_TRUE(hasTone440(m)) << "the student's tone is in the saved recording";
    }
    EXPECT_FALSE(fs::exists(captures[0]));
    EXPECT_FALSE(fs::exists(captures[0].string() + ".journal"));
}
