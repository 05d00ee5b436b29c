/*
 * A wall tile that paints the KVRVideoTile it references into the rectangles of its
 * KVRTilePlacement: a frame, the picture or a placeholder, the alias strip and the level meter.
 * Pausing copies the current picture into held_, which is painted until the tile resumes. While
 * the wall probe is open, each paint of a live picture also reads the test pattern's frame code
 * and reports it with the paint time, minus the time the reading took.
 */
#include "video/ui/KVRClientVdieoView.h"

#include "shell/ui/KVRImages.h"

#include <QContextMenuEvent>
#include <chrono>
#include <optional>
#include <QImage>
#include <QPainter>

#include "platform/synthetic/KVRTestPatternCode.h"
#include "video/KVRScreenVideoResource.h"
#include "video/KVRWallProbe.h"

namespace {
QRect toQRect(const KVRRect& r) { return QRect(r.x, r.y, r.width, r.height); }

const QColor kFrameColor(0x30, 0x30, 0x30);
const QColor kPictureColor(Qt::black);
const QColor kStripColor(0x20, 0x20, 0x20);
const QColor kMeterOff(0x50, 0x50, 0x50);
const QColor kMeterOn(0x40, 0xD0, 0x40);
const QColor kMeterHigh(0xE0, 0x50, 0x30);
}  // namespace

KVRClientVdieoView::KVRClientVdieoView(const KVRVideoTile& tile, QWidget* parent) : QWidget(parent), tile_(tile) {
    // Every pixel is painted here: no background fill by Qt before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KVRClientVdieoView::setPlacement(const KVRTilePlacement& placement) {
    placement_ = placement;
    // A new placement moves every part of the tile, so the whole widget is repainted.
    update();
}

void KVRClientVdieoView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // Only a tile that shows a user asks for the user menu.
    if (tile_.isAlive()) emit userMenuRequested(mapTo(window(), event->pos()));
}

void KVRClientVdieoView::setPicturePaused(bool paused) {
    // A repeated call with the same state does nothing, so the held copy is not taken again.
    if (paused == paused_) return;
    paused_ = paused;
    // Dropped on both changes: resuming frees the copy, and pausing replaces it below.
    held_ = QImage();
    if (paused)
        tile_.readPicture([&](const KVRTilePicture& pic) {
            if (pic.isNull()) return;
            // copy() is needed because the wrapped pixels belong to the tile and are valid only
            // inside the callback, while held_ must outlive it.
            held_ = QImage(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.width, pic.height, pic.width * 4,
                           QImage::Format_RGB32)
                        .copy();
        });
    update();
}

void KVRClientVdieoView::paintEvent(QPaintEvent*) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<uint32_t> probedCode;
    bool probedPicture = false;
    std::chrono::steady_clock::duration probeCost{};
    QPainter painter(this);
    painter.fillRect(rect(), kFrameColor);
    const QRect picture = toQRect(placement_.picture);
    painter.fillRect(picture, kPictureColor);
    // An empty seat, or one whose first picture has not come yet, shows the empty tile's picture.
    bool hasPicture = false;
    if (tile_.isAlive()) tile_.readPicture([&](const KVRTilePicture& pic) { hasPicture = !pic.isNull(); });
    // A paused tile with a held copy skips the placeholder, because the copy is painted instead.
    // The pixmap is requested at the picture's size and the device pixel ratio.
    if (!hasPicture && !(paused_ && !held_.isNull()) && !picture.isEmpty())
        painter.drawPixmap(picture,
                           KVRImages::pixmap(QStringLiteral("video_240x160"), picture.size(), devicePixelRatioF()));
    // A dead tile keeps only the placeholder, shows no name or meter, and records meter 0.
    if (!tile_.isAlive()) {
        paintedMeter_ = 0;
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (paused_) {
        if (!held_.isNull() && !picture.isEmpty()) painter.drawImage(picture, held_);
    } else {
        // Drawn straight from the tile's copy under its picture lock: one scaled draw, never a decode.
        tile_.readPicture([&](const KVRTilePicture& pic) {
            if (pic.isNull() || picture.isEmpty()) return;
            const QImage image(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.width, pic.height, pic.width * 4,
                               QImage::Format_RGB32);
            painter.drawImage(picture, image);
            // Only live, unpaused pictures are probed, so a paused tile reports nothing.
            if (KVRWallProbe::active()) {
                // Reading the code is the probe's cost, not the paint's: left out of the time.
                const auto readStart = std::chrono::steady_clock::now();
                probedPicture = true;
                probedCode = kvr::pattern::readCode(pic.pixels.data(), pic.width, pic.height, pic.width);
                probeCost = std::chrono::steady_clock::now() - readStart;
            }
        });
    }

    const QRect name = toQRect(placement_.name);
    if (!name.isEmpty()) {
        painter.fillRect(name, kStripColor);
        painter.setPen(Qt::white);
        const QString alias = QString::fromStdString(tile_.alias());
        // The 4 pixels match the 2-pixel margins that adjusted adds on each side.
        const QString shown = painter.fontMetrics().elidedText(alias, Qt::ElideRight, name.width() - 4);
        painter.drawText(name.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    const QRect meter = toQRect(placement_.meter);
    // Recorded even when the meter rectangle is empty, so the owner can still compare meter
    // values.
    paintedMeter_ = tile_.meter();
    if (!meter.isEmpty()) {
        painter.fillRect(meter, kStripColor);
        // Ten cells left to right; the last three warn of a loud voice.
        const int cells = KVRScreenVideoResource::kMeterRange;
        const int gap = 1;
        // For example, a meter 109 pixels wide with 10 cells gives (109 − 9) / 10 = 10 pixels per
        // cell.
        const int cellWidth = std::max(1, (meter.width() - gap * (cells - 1)) / cells);
        // The cells are half the meter's height, at least 2 pixels, and centred: a height of 12
        // gives cells 6 high starting 3 pixels down.
        const int cellHeight = std::max(2, meter.height() / 2);
        const int top = meter.top() + (meter.height() - cellHeight) / 2;
        for (int i = 0; i < cells; ++i) {
            const QColor c = i < paintedMeter_ ? (i >= 7 ? kMeterHigh : kMeterOn) : kMeterOff;
            painter.fillRect(meter.left() + i * (cellWidth + gap), top, cellWidth, cellHeight, c);
        }
    }
    // The time runs from the start of paintEvent to here, minus probeCost.
    if (probedPicture)
        KVRWallProbe::painted(tile_.userID(), probedCode, std::chrono::steady_clock::now() - started - probeCost);
}
