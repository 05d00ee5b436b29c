#pragma once
// Reads a video wall back from a screenshot of the virtual display: which tiles show the test pattern (its
// frame number's code row), wherever the window system and the shell placed the wall.
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/synthetic/KVRTestPatternCode.h"
#include "video/KVRScreenVideoResource.h"

namespace kvrtest {
// The picture area of tile `index` on the wall, wall-relative.
inline KVRRect pictureOf(int64_t screenType, int index) {
    const KVRRect tile = KVRScreenVideoResource::getVideoRect(screenType, index);
    const KVRRect picture = KVRScreenVideoResource::getVideoViewRect({tile.width, tile.height});
    return {tile.x + picture.x, tile.y + picture.y, picture.width, picture.height};
}

inline std::optional<uint32_t> codeAt(const QImage& shot, int x, int y, int width, int height) {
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

inline WallShot readWall(const QImage& shot, int64_t screenType) {
    const KVRRect first = pictureOf(screenType, 0);
    auto readsAt = [&](int ox, int oy) { return codeAt(shot, ox + first.x, oy + first.y, first.width, first.height); };
    auto tilesAt = [&](QPoint at) {
        std::set<int> showing;
        for (int i = 0; i < KVRScreenVideoResource::visibleTiles(screenType); ++i) {
            const KVRRect p = pictureOf(screenType, i);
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

// The whole virtual display, taken into `file`; nothing when the display cannot be read.
inline std::optional<QImage> screenshot(const std::string& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (std::system(("import -window root " + file + " 2>/dev/null").c_str()) != 0) return std::nullopt;
    QImage shot(QString::fromStdString(file));
    if (shot.isNull()) return std::nullopt;
    return shot.convertToFormat(QImage::Format_RGB32);
}
}  // namespace kvrtest
