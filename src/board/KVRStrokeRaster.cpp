#include "board/KVRStrokeRaster.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {
// Device positions are taken on a grid of 1/256 pixel: differences of such values are exact in a double,
// so a pixel's coverage does not change when the view moves by whole pixels.
constexpr double kGrid = 256;
double onGrid(double v) { return std::round(v * kGrid) / kGrid; }

struct Segment {
    double ax, ay, dx, dy, inverseLengthSquared;
    QRect pixels;
    // 1/dx, 1/dy (0 where that is 0) and the length, for the rows' spans.
    double inverseDx = 0, inverseDy = 0, length = 0;
};

struct Span {
    double low = std::numeric_limits<double>::infinity(), high = -std::numeric_limits<double>::infinity();
    void add(double a, double b) {
        low = std::min(low, a);
        high = std::max(high, b);
    }
};

// Where the row at height `cy` (from the segment's start) crosses the segment's band of radius `radius`
// with its round ends, as x from the start. The band is convex, so this is one interval: the hull of
// what each end's disc and the straight part give.
Span rowSpan(const Segment& s, double cy, double radius) {
    Span span;
    const double r2 = radius * radius;
    if (const double q = r2 - cy * cy; q > 0) span.add(-std::sqrt(q), std::sqrt(q));
    const double ey = cy - s.dy;
    if (const double q = r2 - ey * ey; q > 0) span.add(s.dx - std::sqrt(q), s.dx + std::sqrt(q));
    if (s.inverseLengthSquared == 0) return span;
    const double inf = std::numeric_limits<double>::infinity();
    // Between the ends: the foot of the perpendicular lies on the segment...
    double low = -inf, high = inf;
    if (s.dx != 0) {
        const double a = -cy * s.dy * s.inverseDx, b = (s.length * s.length - cy * s.dy) * s.inverseDx;
        low = std::min(a, b), high = std::max(a, b);
    } else if (const double t = cy * s.dy * s.inverseLengthSquared; t < 0 || t > 1) {
        return span;
    }
    // ...and the point lies within the radius of the line.
    const double reach = radius * s.length;
    if (s.dy != 0) {
        const double a = (cy * s.dx - reach) * s.inverseDy, b = (cy * s.dx + reach) * s.inverseDy;
        low = std::max(low, std::min(a, b)), high = std::min(high, std::max(a, b));
    } else if (std::abs(cy) >= radius) {
        return span;
    }
    if (low <= high) span.add(low, high);
    return span;
}
}  // namespace

bool KVRStrokeRaster::paint(QPainter& p, const QPolygonF& polygon, const QColor& color, double width) {
    const QTransform t = p.combinedTransform();
    // Only a plain zoom and move keeps the pen round in device pixels; the sprite is placed in device
    // pixels, so neither a view transform nor a high-density device may stand between.
    if (t.type() > QTransform::TxScale || !(t.m11() > 0) || std::abs(t.m11() - t.m22()) > 1e-9 * t.m11() ||
        p.viewTransformEnabled() || !p.device() || p.device()->devicePixelRatioF() != 1)
        return false;
    if (!std::isfinite(width)) return false;
    const double scale = t.m11();
    // A zero-width pen is one device pixel wide, as QPainter draws it.
    const double r = width > 0 ? width * scale / 2 : 0.5;
    if (!(r <= kMaxHalfWidth)) return false;
    if (polygon.size() < 2) return true;

    QRect limit(0, 0, p.device()->width(), p.device()->height());
    if (p.hasClipping()) limit &= t.mapRect(p.clipBoundingRect()).toAlignedRect();
    if (limit.isEmpty()) return true;

    // A pixel is touched when its centre lies within r + 0.5 of a segment.
    const double reach = r + 0.5;
    thread_local std::vector<Segment> segments;
    segments.clear();
    QRect sprite;
    const QPointF first = polygon.front();
    double px = onGrid(first.x() * scale + t.dx()), py = onGrid(first.y() * scale + t.dy());
    for (qsizetype i = 1; i < polygon.size(); ++i) {
        const double qx = onGrid(polygon[i].x() * scale + t.dx()), qy = onGrid(polygon[i].y() * scale + t.dy());
        const double ax = px, ay = py;
        px = qx, py = qy;
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(qx) || !std::isfinite(qy)) continue;
        const double left = std::min(ax, qx) - reach, right = std::max(ax, qx) + reach;
        const double top = std::min(ay, qy) - reach, bottom = std::max(ay, qy) + reach;
        if (right < limit.left() || left > limit.right() + 1 || bottom < limit.top() || top > limit.bottom() + 1)
            continue;
        // Pixel x has its centre at x + 0.5. Clamped to the limit first, so no far point overflows an int.
        const auto pixel = [](double v, int low, int high) { return std::clamp(v - 0.5, low - 1.0, high + 1.0); };
        const QRect pixels = QRect(QPoint(int(std::floor(pixel(left, limit.left(), limit.right()))),
                                          int(std::floor(pixel(top, limit.top(), limit.bottom())))),
                                   QPoint(int(std::ceil(pixel(right, limit.left(), limit.right()))),
                                          int(std::ceil(pixel(bottom, limit.top(), limit.bottom()))))) &
                             limit;
        if (pixels.isEmpty()) continue;
        const double dx = qx - ax, dy = qy - ay, lengthSquared = dx * dx + dy * dy;
        segments.push_back({ax, ay, dx, dy, lengthSquared > 0 ? 1 / lengthSquared : 0, pixels, dx != 0 ? 1 / dx : 0,
                            dy != 0 ? 1 / dy : 0, std::sqrt(lengthSquared)});
        sprite |= pixels;
    }
    if (segments.empty()) return true;

    // Each pixel keeps the deepest coverage any segment gives it. Offsets from a segment's start are small
    // multiples of the grid, exact in a float, so the sums below come out the same wherever the view lies.
    const int w = sprite.width(), h = sprite.height();
    thread_local std::vector<uint8_t> mask;
    mask.assign(size_t(w) * size_t(h), 0);
    const float most = float(std::min(1.0, 2 * r)) * 255, depth = float(reach) * 255;
    // Pixels whose centre lies this deep inside are fully covered and need no distance; the margin keeps
    // rounding at the edge of that core on the side of measuring. A thin pen's core is too narrow to pay.
    const double core = most == 255 && r >= 1.5 ? r - 0.5 - 1e-3 : -1;
    for (const Segment& s : segments) {
        const float dx = float(s.dx), dy = float(s.dy), inverse = float(s.inverseLengthSquared);
        const auto measure = [&](uint8_t* row, int from, int to, float cy) {
            for (int x = from; x <= to; ++x) {
                const float cx = float(x + 0.5 - s.ax);
                float along = (cx * dx + cy * dy) * inverse;
                along = along < 0.0f ? 0.0f : along;
                along = along > 1.0f ? 1.0f : along;
                const float ex = cx - along * dx, ey = cy - along * dy;
                float value = depth - std::sqrt(ex * ex + ey * ey) * 255;
                value = value < 0.0f ? 0.0f : value;
                value = value > most ? most : value;
                const int byte = int(value + 0.5f), old = row[x];
                row[x] = uint8_t(old > byte ? old : byte);
            }
        };
        for (int y = s.pixels.top(); y <= s.pixels.bottom(); ++y) {
            const double cy = y + 0.5 - s.ay;
            const Span outer = rowSpan(s, cy, reach);
            if (!(outer.low <= outer.high)) continue;
            // Pixel x has its centre at x + 0.5 - ax from the start.
            const int from = std::max(s.pixels.left(), int(std::ceil(s.ax + outer.low - 0.5)));
            const int to = std::min(s.pixels.right(), int(std::floor(s.ax + outer.high - 0.5)));
            if (from > to) continue;
            uint8_t* row = mask.data() + size_t(y - sprite.top()) * size_t(w) - sprite.left();
            const Span inner = core > 0 ? rowSpan(s, cy, core) : Span{};
            int fullFrom = to + 1, fullTo = to;
            if (inner.low <= inner.high) {
                fullFrom = std::max(from, int(std::ceil(s.ax + inner.low - 0.5)));
                fullTo = std::min(to, int(std::floor(s.ax + inner.high - 0.5)));
                if (fullFrom > fullTo) fullFrom = to + 1, fullTo = to;
            }
            measure(row, from, fullFrom - 1, float(cy));
            if (fullFrom <= fullTo) std::memset(row + fullFrom, 255, size_t(fullTo - fullFrom + 1));
            measure(row, fullTo + 1, to, float(cy));
        }
    }

    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    const QRgb full = qPremultiply(color.rgba());
    const uint32_t channels[4] = {uint32_t(qAlpha(full)), uint32_t(qRed(full)), uint32_t(qGreen(full)),
                                  uint32_t(qBlue(full))};
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* in = mask.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const uint32_t m = in[x];
            if (m == 0)
                out[x] = 0;
            else if (m == 255)
                out[x] = full;
            else
                out[x] = qRgba(int((channels[1] * m + 127) / 255), int((channels[2] * m + 127) / 255),
                               int((channels[3] * m + 127) / 255), int((channels[0] * m + 127) / 255));
        }
    }
    const QTransform saved = p.worldTransform();
    p.setWorldTransform(QTransform());
    p.drawImage(sprite.topLeft(), image);
    p.setWorldTransform(saved);
    return true;
}
