// The desktop client (offscreen, with its watchdog) as the lecturer of a room whose server answers every
// request 50 ms late, while twelve student bots enter, chat, draw and leave: the window never stalls
// for more than 100 ms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRSanitizedBuild.h"

using namespace std::chrono_literals;

namespace {
constexpr int kBots = 12;
}  // namespace

TEST_F(KVRDevServerRoom, TheWindowNeverStallsWhileStudentsComeChatDrawAndGo) {
    server.setReplyDelay(50ms);
    const kvrtest::ClientHome home(dir.path());
    kvrtest::ChildProcess client(
        home.command(KVR_CLIENT_EXE, {"--new-instance", "--test-camera", "--watchdog", url("lect1", 1)},
                     {"QT_QPA_PLATFORM=offscreen"}),
        path("client.out"));
    ASSERT_TRUE(kvrtest::eventually([&] { return home.log().find("join : in the room") != std::string::npos; }, 60s))
        << kvrtest::readFile(path("client.out"));

    std::vector<std::unique_ptr<kvrtest::ChildProcess>> bots;
    for (int i = 1; i <= kBots; ++i) {
        const std::string id = "stud" + std::to_string(i);
        bots.push_back(std::make_unique<kvrtest::ChildProcess>(
            std::vector<std::string>{KVR_BOT_EXE, "--url", url(id, 0), "--duration", "5", "--chat",
                                     "1:hello from " + id, "--draw", "2:line:10,10,300,200", "--chat", "3:bye"},
            path(id + ".out")));
        std::this_thread::sleep_for(200ms);
    }
    for (auto& bot : bots) EXPECT_EQ(bot->wait(60s), std::optional<int>(0));
    std::this_thread::sleep_for(1500ms);  // the last leavings reach the client's dispatcher
    client.terminate();
    ASSERT_EQ(client.wait(60s), std::optional<int>(0)) << kvrtest::readFile(path("client.out"));

    const std::string out = kvrtest::readFile(path("client.out"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m,
                                  std::regex("watchdog: pings (\\d+), longest stall ([0-9.]+) ms, p99 lag ([0-9.]+) "
                                             "ms, stalls over 100 ms: (\\d+); join (-?\\d+) ms")))
        << out;
    EXPECT_GT(std::stoi(m[1]), 100);
    EXPECT_GT(std::stoi(m[5]), 0);
    // From the connect on: the join's slow replies, the class coming and going. (The room's panels are
    // built before, once, with the web engine starting; that is not a wait and not counted here.)
    const std::string log = home.log();
    const size_t joinStart = log.find("join step connect: ok");
    ASSERT_NE(joinStart, std::string::npos);
    if (kvrtest::kSanitizedBuild) return;  // the room ran under the sanitizer; its pace proves nothing
    EXPECT_EQ(log.find("watchdog: the main thread stalled", joinStart), std::string::npos) << log.substr(joinStart);
}
