// The desktop client on a virtual display, as the lecturer of a 13-tile conference room with its test
// camera, and six student bots sending the test pattern: in a screenshot of the display, the seven tiles
// of those in the room show the pattern (read back from the frame number's code row), the other six not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/synthetic/KVRTestPatternCode.h"
#include "support/KVRChildProcess.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "video/KVRScreenVideoResource.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
constexpr int64_t kScreenType = 13;
constexpr int kBots = 6;

// The picture area of tile `index` on the wall, wall-relative.
KVRRect pictureOf(int index) {
    const KVRRect tile = KVRScreenVideoResource::getVideoRect(kScreenType, index);
    const KVRRect picture = KVRScreenVideoResource::getVideoViewRect({tile.width, tile.height});
    return {tile.x + picture.x, tile.y + picture.y, picture.width, picture.height};
}

std::optional<uint32_t> codeAt(const QImage& shot, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || x + width > shot.width() || y + height > shot.height()) return std::nullopt;
    return kvr::pattern::readCode(width, height, [&](int px, int py) { return qGray(shot.pixel(x + px, y + py)); });
}

// The tiles whose picture area shows the pattern, with the wall placed where tile 0's picture reads
// (searched for over the whole screen: the window's and the wall's places are the window system's and
// the shell's).
struct WallShot {
    std::optional<QPoint> wallAt;
    std::set<int> showing;
};

WallShot readWall(const QImage& shot) {
    const KVRRect first = pictureOf(0);
    auto readsAt = [&](int ox, int oy) { return codeAt(shot, ox + first.x, oy + first.y, first.width, first.height); };
    auto tilesAt = [&](QPoint at) {
        std::set<int> showing;
        for (int i = 0; i < KVRScreenVideoResource::visibleTiles(kScreenType); ++i) {
            const KVRRect p = pictureOf(i);
            for (int d = 0; d < 25; ++d)
                if (codeAt(shot, at.x() + p.x + d % 5 - 2, at.y() + p.y + d / 5 - 2, p.width, p.height)) {
                    showing.insert(i);
                    break;
                }
        }
        return showing;
    };
    WallShot out;
    // Every place where the own tile's code row reads; the big tile reads over a range of places (its
    // cells are wide), whose middle is where the wall is. Of several such ranges, the one where most
    // tiles read.
    const int rowTop = first.height - kvr::pattern::codeRowHeight(first.height) / 2;
    std::vector<QPoint> centres;
    for (int oy = -first.y; oy + first.y + first.height <= shot.height(); ++oy)
        for (int ox = -first.x; ox + first.x + first.width <= shot.width(); ++ox) {
            // The code row's white first cell and black last cell, before the whole row is read.
            const int y = oy + first.y + rowTop;
            if (qGray(shot.pixel(ox + first.x + first.width / 32, y)) < 160) continue;
            if (qGray(shot.pixel(ox + first.x + first.width - 1 - first.width / 32, y)) > 90) continue;
            const QPoint at(ox, oy);
            if (std::any_of(centres.begin(), centres.end(), [&](QPoint c) { return (c - at).manhattanLength() < 60; }))
                continue;
            if (!readsAt(ox, oy)) continue;
            int sumX = 0, sumY = 0, n = 0;
            for (int dy = 0; dy <= 24; ++dy)
                for (int dx = -24; dx <= 24; ++dx)
                    if (readsAt(ox + dx, oy + dy)) sumX += dx, sumY += dy, ++n;
            centres.push_back(QPoint(ox + sumX / n, oy + sumY / n));
        }
    for (QPoint c : centres) {
        auto showing = tilesAt(c);
        if (!out.wallAt || showing.size() > out.showing.size()) {
            out.wallAt = c;
            out.showing = std::move(showing);
        }
    }
    return out;
}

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
        // A temporary folder whose audio settings skip the start-up device check nobody could answer.
        const fs::path tmp = dir.path() / "tmp";
        const fs::path own = tmp / ("kelvara-" + std::to_string(::getuid()));
        fs::create_directories(own);
        fs::permissions(tmp, fs::perms::owner_all);
        fs::permissions(own, fs::perms::owner_all);
        std::ofstream(own / "kelvara_audio_config.txt") << "-1|-1|1|";
        fs::create_directories(dir.path() / "docs");
        client_ = std::make_unique<kvrtest::ChildProcess>(
            std::vector<std::string>{"/usr/bin/env", "TMPDIR=" + tmp.string(),
                                     "XDG_DOCUMENTS_DIR=" + (dir.path() / "docs").string(), KVR_CLIENT_EXE,
                                     "--new-instance", "--test-camera", url("lect1", 1)},
            path("client.out"));
        for (int i = 1; i <= kBots; ++i) {
            const std::string id = "stud" + std::to_string(i);
            bots_.push_back(std::make_unique<kvrtest::ChildProcess>(
                std::vector<std::string>{KVR_BOT_EXE, "--url", url(id, 0), "--video", "--video-fps", "5"},
                path(id + ".out")));
        }
    }
    std::optional<QImage> screenshot() {
        const std::string file = path("shot.png");
        fs::remove(file);
        if (std::system(("import -window root " + file + " 2>/dev/null").c_str()) != 0) return std::nullopt;
        QImage shot(QString::fromStdString(file));
        if (shot.isNull()) return std::nullopt;
        return shot.convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<kvrtest::ChildProcess> client_;
    std::vector<std::unique_ptr<kvrtest::ChildProcess>> bots_;
};
}  // namespace

TEST_F(VideoWallClient, SevenTilesOfThirteenShowThePattern) {
    startLecture();
    const std::set<int> expected = {0, 1, 2, 3, 4, 5, 6};
    WallShot last;
    const bool shown = kvrtest::eventually(
        [&] {
            auto shot = screenshot();
            if (!shot) return false;
            last = readWall(*shot);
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
