// The desktop client on a virtual display, as the lecturer of a 13-tile conference room with its test
// camera, and six student bots sending the test pattern: in a screenshot of the display, the seven tiles
// of those in the room show the pattern (read back from the frame number's code row), the other six not.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRWallShot.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
constexpr int64_t kScreenType = 13;
constexpr int kBots = 6;

class VideoWallClient : public KVRDevServerRoom {
protected:
    void TearDown() override {
        client_.reset();  // the client first: it leaves the room while the students are still there
        bots_.clear();
        KVRDevServerRoom::TearDown();
    }
    std::string url(const std::string& uid, int role) {
        // The room size is the wall's screen type.
        std::string u = kvrtest::launchUrl(server.ports().main, server.ports().relay, uid, role);
        u.replace(u.find("maxuser=50"), 10, "maxuser=" + std::to_string(kScreenType));
        return u;
    }
    void startLecture() {
        client_ = std::make_unique<kvrtest::ChildProcess>(
            home_.command(KVR_CLIENT_EXE, {"--new-instance", "--test-camera", url("lect1", 1)}), path("client.out"));
        for (int i = 1; i <= kBots; ++i) {
            const std::string id = "stud" + std::to_string(i);
            bots_.push_back(std::make_unique<kvrtest::ChildProcess>(
                std::vector<std::string>{KVR_BOT_EXE, "--url", url(id, 0), "--video", "--video-fps", "5"},
                path(id + ".out")));
        }
    }
    std::optional<QImage> screenshot() { return kvrtest::screenshot(path("shot.png")); }

    kvrtest::ClientHome home_{dir.path()};
    std::unique_ptr<kvrtest::ChildProcess> client_;
    std::vector<std::unique_ptr<kvrtest::ChildProcess>> bots_;
};
}  // namespace

TEST_F(VideoWallClient, SevenTilesOfThirteenShowThePattern) {
    startLecture();
    const std::set<int> expected = {0, 1, 2, 3, 4, 5, 6};
    kvrtest::WallShot last;
    const bool shown = kvrtest::eventually(
        [&] {
            auto shot = screenshot();
            if (!shot) return false;
            last = kvrtest::readWall(*shot, kScreenType);
            return last.showing == expected;
        },
        80s);
    std::string seen;
    for (int i : last.showing) seen += std::to_string(i) + " ";
    if (last.wallAt)
        seen += "(wall at " + std::to_string(last.wallAt->x()) + "," + std::to_string(last.wallAt->y()) + ") ";
    EXPECT_TRUE(shown) << "tiles showing the pattern: " << seen << (last.wallAt ? "" : "(the own tile was not found)")
                       << "\n"
                       << kvrtest::readFile(path("client.out"));
}
