// The desktop client on a virtual display, as the lecturer recording a lecture with two student bots that
// send the test pattern; the server cuts every connection at once. All three come back by themselves and
// see each other, the wall shows both students again, a chat sent after the return arrives once, and the
// recording that ran across the cut is one MP4 as long as the lecture was.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRMovieProbe.h"
#include "support/KVRSanitizedBuild.h"
#include "support/KVRWallShot.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
constexpr int64_t kScreenType = 13;
// The students' chat goes out this long after all three are in: well after the cut and the return (which
// a sanitizer build reaches several times later).
constexpr int kChatAt = kvrtest::kSanitizedBuild ? 150 : 40;
const char* const kChat = "after the return";

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ReconnectClient : public KVRDevServerRoom {
protected:
    void SetUp() override {
        KVRDevServerRoom::SetUp();
        pulse_ = dir.path() / "pulse";
        ASSERT_EQ(std::system(("bash " KVR_PULSE_SCRIPT " start " + pulse_.string()).c_str()), 0);
    }
    void TearDown() override {
        client_.reset();
        bots_.clear();
        std::system(("bash " KVR_PULSE_SCRIPT " stop " + pulse_.string()).c_str());
        KVRDevServerRoom::TearDown();
    }
    std::string url(const std::string& uid, int role, const std::string& extra = {}) {
        std::string u = kvrtest::launchUrl(server.ports().main, server.ports().relay, uid, role, extra);
        u.replace(u.find("maxuser=50"), 10, "maxuser=" + std::to_string(kScreenType));
        return u;
    }
    void startLecture() {
        const auto now = std::chrono::system_clock::now();
        const std::string lecture = "&Rectype=1&RecQuality=2&RoomOpenTime=" + kvrtest::launchTime(now - 1h) +
                                    "&RoomCloseTime=" + kvrtest::launchTime(now + 1h);
        client_ = std::make_unique<kvrtest::ChildProcess>(
            home_.command(
                KVR_CLIENT_EXE, {"--new-instance", "--test-camera", url("lect1", 1, lecture)},
                {"XDG_RUNTIME_DIR=" + pulse_.string(), "PULSE_SERVER=unix:" + (pulse_ / "pulse" / "native").string()}),
            path("client.out"));
        for (const char* id : {"stud1", "stud2"}) {
            std::vector<std::string> args = {KVR_BOT_EXE, "--url", url(id, 0), "--video", "--wait-users", "3"};
            if (std::string(id) == "stud1") args.insert(args.end(), {"--chat", std::to_string(kChatAt) + ":" + kChat});
            bots_.push_back(std::make_unique<kvrtest::ChildProcess>(args, path(std::string(id) + ".out")));
        }
    }
    std::string clientLog() const { return home_.log(); }
    std::string bot(int i) const { return kvrtest::readFile(path("stud" + std::to_string(i) + ".out")); }
    std::string diagnostics() const { return clientLog() + kvrtest::readFile(path("client.out")) + bot(1) + bot(2); }
    // The users a bot listed last.
    std::string lastUsers(int i) const {
        const std::string out = bot(i);
        const std::string mark = "\" users ";  // room "Math" users a,b,c
        const size_t at = out.rfind(mark);
        if (at == std::string::npos) return {};
        const size_t from = at + mark.size();
        return out.substr(from, out.find('\n', from) - from);
    }
    bool allSeeEachOther() const {
        for (int i : {1, 2}) {
            const std::string users = lastUsers(i);
            for (const char* id : {"lect1", "stud1", "stud2"})
                if (users.find(id) == std::string::npos) return false;
        }
        return true;
    }
    bool wallShowsEveryone() {
        auto shot = kvrtest::screenshot(path("shot.png"));
        return shot && kvrtest::readWall(*shot, kScreenType).showing == std::set<int>{0, 1, 2};
    }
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

    kvrtest::ClientHome home_{dir.path()};
    fs::path pulse_;
    std::unique_ptr<kvrtest::ChildProcess> client_;
    std::vector<std::unique_ptr<kvrtest::ChildProcess>> bots_;
};
}  // namespace

TEST_F(ReconnectClient, EveryoneComesBackAfterTheServerCutsAllConnectionsAndTheRecordingStaysWhole) {
    startLecture();
    ASSERT_TRUE(
        kvrtest::eventually([&] { return clientLog().find("screen recorder : recording ") != std::string::npos; }, 60s))
        << diagnostics();
    const auto recordingSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvrtest::eventually([&] { return allSeeEachOther(); }, 30s)) << diagnostics();
    ASSERT_TRUE(kvrtest::eventually([&] { return wallShowsEveryone(); }, 30s)) << diagnostics();

    const auto cut = std::chrono::steady_clock::now();
    server.cutConnections();
    ASSERT_TRUE(
        kvrtest::eventually([&] { return bot(1).find("connection lost; reconnecting") != std::string::npos; }, 5s))
        << diagnostics();
    // Within ten seconds all three are in the room again and see each other.
    const bool back = kvrtest::eventually(
        [&] {
            return clientLog().find("join step rejoined: ok") != std::string::npos &&
                   bot(1).find("kelvara-bot: reconnected") != std::string::npos &&
                   bot(2).find("kelvara-bot: reconnected") != std::string::npos && allSeeEachOther();
        },
        10s * kvrtest::kPaceFactor);
    ASSERT_TRUE(back) << diagnostics();
    const auto backAfter = std::chrono::steady_clock::now() - cut;
    EXPECT_LE(backAfter, 10s * kvrtest::kPaceFactor);
    // The wall starts its tiles over and shows both students' pictures again.
    // A sanitizer build decodes too slowly to be held to the pictures' return.
    if (!kvrtest::kSanitizedBuild) {
        EXPECT_TRUE(kvrtest::eventually([&] { return wallShowsEveryone(); }, 10s)) << diagnostics();
    }
    std::printf("[ back in the room %.1f s after the cut ]\n", std::chrono::duration<double>(backAfter).count());

    // The chat goes out after the return and is shown once, by the lecturer and by the other student.
    const std::string shown = std::string("chat from stud1: \"") + kChat + "\"";
    ASSERT_TRUE(kvrtest::eventually([&] { return bot(2).find(shown) != std::string::npos; }, kChatAt * 1s + 20s))
        << diagnostics();
    ASSERT_TRUE(
        kvrtest::eventually([&] { return clientLog().find("Chat message from stud1 shown") != std::string::npos; }, 5s))
        << diagnostics();
    std::this_thread::sleep_for(1s);  // a second copy would have come right behind the first
    EXPECT_LT(bot(1).find("kelvara-bot: reconnected"), bot(1).find(std::string("chat \"") + kChat))
        << "the chat went out after the return\n"
        << bot(1);
    EXPECT_EQ(countOf(bot(2), shown), 1u) << bot(2);
    EXPECT_EQ(countOf(clientLog(), "Chat message from stud1 shown"), 1u) << clientLog();

    // The recording ran on through the cut: one MP4, as long as the lecture was recorded by the clock.
    client_->terminate();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingSince).count();
    ASSERT_TRUE(client_->wait(100s)) << diagnostics();
    const auto mp4s = kvrtest::filesEndingWith(server.dataFolder() / "logserver" / "ondemand", ".mp4");
    ASSERT_EQ(mp4s.size(), 1u) << diagnostics();
    const kvrtest::Movie m = kvrtest::readMovie(mp4s[0].string());
    ASSERT_TRUE(m.opened);
    EXPECT_NEAR(m.video.seconds, recordedSeconds(), 0.5) << diagnostics();
    // The recording was seen starting up to a log poll late and stops on the leave's way out.
    EXPECT_NEAR(m.video.seconds, wall, 2.0) << diagnostics();
    EXPECT_NEAR(m.audio.seconds, m.video.seconds, 0.2) << "silence fills the sound's gap";
    std::printf("[ recording: picture %.1f s, sound %.1f s, by the clock %.1f s ]\n", m.video.seconds, m.audio.seconds,
                wall);
}
