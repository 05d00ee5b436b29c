/*
 * Keeps its own copy of the last picture and repaints whenever it changes.
 */
#include "video/ui/KVRImageViewer.h"

#include <QPainter>

// An opaque paint is valid because paintEvent first fills every pixel with black.
KVRImageViewer::KVRImageViewer(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void KVRImageViewer::showImage(const QImage& image) {
    image_ = image.copy();
    update();
}

void KVRImageViewer::resetImage() {
    image_ = QImage();
    update();
}

void KVRImageViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image_);
}
