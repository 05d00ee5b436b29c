/*
 * Shows a still image stretched to fill the widget and lets a left-button drag pick a rectangle.
 * Press starts the drag, each move redraws a rounded outline, and release normalises the two
 * corners against the view's size. When they give a usable rectangle, save grabs that part of the
 * rendered widget, encodes it as PNG and writes it through KVRScreenCaptureFile. The saved
 * callback hears every outcome, with an empty optional when nothing was written.
 */
#include "video/ui/KVRCaptureScreenRectView.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <span>

#include "app/KVRLog.h"
#include "video/KVRScreenCaptureFile.h"

KVRCaptureScreenRectView::KVRCaptureScreenRectView(std::string folder, Saved saved, QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)), saved_(std::move(saved)) {
    setCursor(Qt::CrossCursor);
    // paintEvent covers every pixel with black or the image, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KVRCaptureScreenRectView::setImage(const QImage& image) {
    image_ = image;
    // A new image drops any outline and any drag left from the previous one.
    penDrawPath.clear();
    dragging_ = false;
    update();
}

void KVRCaptureScreenRectView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (image_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(QRectF(rect()), image_);
    if (penDrawPath.isEmpty()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(230, 30, 30), kPenWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(penDrawPath);
}

void KVRCaptureScreenRectView::startFocusRect(QPointF point) {
    dragging_ = true;
    // Both corners start at the press point, so a release without movement gives a zero-size
    // rectangle.
    pointStart = pointEnd = point;
    penDrawPath.clear();
    update();
}

void KVRCaptureScreenRectView::moveFocusRect(QPointF point) {
    if (!dragging_) return;
    pointEnd = point;
    QPainterPath path;
    // normalized keeps the width and height positive when the drag goes up or left.
    path.addRoundedRect(QRectF(pointStart, pointEnd).normalized(), kCornerRadius, kCornerRadius);
    penDrawPath = path;
    update();
}

void KVRCaptureScreenRectView::upFocusRect(QPointF point) {
    if (!dragging_) return;
    dragging_ = false;
    pointEnd = point;
    // The outline is not part of the picture.
    penDrawPath.clear();
    update();
    const auto rect = KVRCaptureRectSelection::normalised({pointStart.x(), pointStart.y()},
                                                          {pointEnd.x(), pointEnd.y()}, width(), height());
    if (!rect) return;  // a click or a sliver: keep selecting
    save(*rect);
}

bool KVRCaptureScreenRectView::save(const KVRCaptureRect& r) {
    // Cleared first so that a failed save leaves filename() empty instead of holding the last
    // capture's path.
    captureFilename.reset();
    // What the view shows, at the density it is shown with: QWidget::grab renders at the device pixel
    // ratio, so a 2× screen gives a picture twice the rectangle's size in points.
    const QPixmap shown = grab(QRect(int(r.x), int(r.y), int(r.width), int(r.height)));
    QByteArray png;
    QBuffer buffer(&png);
    if (shown.isNull() || !buffer.open(QIODevice::WriteOnly) || !shown.toImage().save(&buffer, "PNG")) {
        KVRLog("screen capture: the selected area could not be encoded");
    } else {
        captureFilename = KVRScreenCaptureFile::write(
            folder_, std::span(reinterpret_cast<const uint8_t*>(png.constData()), static_cast<size_t>(png.size())));
    }
    // Called on failure too, with an empty optional.
    if (saved_) saved_(captureFilename);
    return captureFilename.has_value();
}

void KVRCaptureScreenRectView::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a selection. Moves and releases do nothing unless a drag is
    // active.
    if (event->button() == Qt::LeftButton) startFocusRect(event->position());
}

void KVRCaptureScreenRectView::mouseMoveEvent(QMouseEvent* event) { moveFocusRect(event->position()); }

void KVRCaptureScreenRectView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) upFocusRect(event->position());
}
