/*
 * Paints the mark symbol once into a square transparent image whose side is the size of a picture
 * of unknown size, and keeps it in a function-local static that every caller shares.
 */
#include "board/KVRMarkSymbol.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "board/KVRDrawObjectTypes.h"

namespace {
QImage makeSymbol() {
    const int side = static_cast<int>(KVRDrawObjectPicture::kUnknownSize);
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A red disc with a white tick: visible on white pages and on dark document pages alike.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 40));
    // The disc is inset by half a pixel so its antialiased rim stays inside the image.
    p.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
    QPainterPath tick;
    tick.moveTo(side * 0.25, side * 0.52);
    tick.lineTo(side * 0.43, side * 0.70);
    tick.lineTo(side * 0.76, side * 0.32);
    // The stroke width scales with the side, and round caps and joins soften the tick's ends and
    // corner.
    p.setPen(QPen(Qt::white, side / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return img;
}
}  // namespace

const QImage& KVRMarkSymbol::image() {
    // A function-local static is built on the first call only.
    static const QImage symbol = makeSymbol();
    return symbol;
}
