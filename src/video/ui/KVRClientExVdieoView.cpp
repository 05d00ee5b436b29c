/*
 * Paints a small tile from a KVRVideoTile it borrows: a frame, the picture area given by
 * KVRExternVideoSlots, the alias strip and a level meter of kMeterRange cells. paintEvent records
 * the meter value it painted. refresh compares that value with the tile's current meter to decide
 * whether a repaint is needed when no new picture came.
 */
#include "video/ui/KVRClientExVdieoView.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QPainter>

#include "video/KVRExternVideoSlots.h"
#include "video/KVRScreenVideoResource.h"
#include "video/KVRVideoTile.h"

namespace {
QRect toQRect(const KVRRect& r) { return QRect(r.x, r.y, r.width, r.height); }
const QColor kFrameColor(0x30, 0x30, 0x30);
const QColor kStripColor(0x20, 0x20, 0x20);
const QColor kMeterOff(0x50, 0x50, 0x50);
const QColor kMeterOn(0x40, 0xD0, 0x40);
const QColor kMeterHigh(0xE0, 0x50, 0x30);
}  // namespace

KVRClientExVdieoView::KVRClientExVdieoView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void KVRClientExVdieoView::start(const KVRVideoTile* tile) {
    // The same tile keeps the current state and skips the repaint.
    if (tile == tile_) return;
    tile_ = tile;
    paintedMeter_ = 0;
    update();
}

bool KVRClientExVdieoView::refresh(bool newPicture) {
    // A missing or dead tile counts as meter 0, which matches what paintEvent records in that
    // case.
    const int meter = tile_ && tile_->isAlive() ? tile_->meter() : 0;
    // For example, if 3 was painted and the meter is still 3 with no new picture, nothing happens;
    // a meter of 4 queues a repaint.
    if (!newPicture && meter == paintedMeter_) return false;
    update();
    return true;
}

void KVRClientExVdieoView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (tile_ && tile_->isAlive()) emit userMenuRequested(mapTo(window(), event->pos()));
}

void KVRClientExVdieoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kFrameColor);
    const KVRSize size{width(), height()};
    const QRect picture = toQRect(KVRExternVideoSlots::pictureRect(size));
    painter.fillRect(picture, Qt::black);
    if (!tile_ || !tile_->isAlive()) {
        // Recorded as 0 so that refresh does not keep repainting a dead tile.
        paintedMeter_ = 0;
        return;
    }
    tile_->readPicture([&](const KVRTilePicture& pic) {
        if (pic.isNull() || picture.isEmpty()) return;
        // The pixels are 4 bytes each, in rows width × 4 bytes long. The QImage only wraps them,
        // so it is used inside the callback and nowhere else.
        const QImage image(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.width, pic.height, pic.width * 4,
                           QImage::Format_RGB32);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(picture, image);
    });
    const QRect name = toQRect(KVRExternVideoSlots::nameRect(size));
    painter.fillRect(name, kStripColor);
    painter.setPen(Qt::white);
    const QString alias = QString::fromStdString(tile_->alias());
    painter.drawText(name.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(alias, Qt::ElideRight, std::max(0, name.width() - 4)));
    const QRect meter = toQRect(KVRExternVideoSlots::meterRect(size));
    paintedMeter_ = tile_->meter();
    painter.fillRect(meter, kStripColor);
    const int cells = KVRScreenVideoResource::kMeterRange;
    // For example, a meter 109 pixels wide with 10 cells gives (109 − 9) / 10 = 10 pixels per cell
    // and 1-pixel gaps.
    const int cellWidth = std::max(1, (meter.width() - (cells - 1)) / cells);
    for (int i = 0; i < cells; ++i) {
        // Cells from index 7 up take the warning colour.
        const QColor c = i < paintedMeter_ ? (i >= 7 ? kMeterHigh : kMeterOn) : kMeterOff;
        // The cells are inset by 4 pixels at the top and bottom.
        painter.fillRect(meter.left() + i * (cellWidth + 1), meter.top() + 4, cellWidth, meter.height() - 8, c);
    }
}
