/*
 * Paints a widget's background from three sources, tried in order: a named image if it loads, else
 * a gradient, else the plain colour. Each setter only stores its value and schedules a repaint.
 * The painted look therefore follows from which fields are set, not from the order of calls, and
 * resetBackgroundImage lets the gradient or the colour show again.
 */
#include "shell/ui/KVRBasicView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include "shell/ui/KVRImages.h"

const QColor KVRBasicView::kDefaultBackground(237, 238, 240);

KVRBasicView::KVRBasicView(QWidget* parent) : QWidget(parent) {}

void KVRBasicView::setBackground(const QColor& color) {
    if (color == colorBackground_) return;
    colorBackground_ = color;
    update();
}

void KVRBasicView::setGradient(const QColor& starting, const QColor& ending, qreal angle) {
    gradient_ = Gradient{starting, ending, angle};
    update();
}

void KVRBasicView::setBackgroundImage(const QString& name) {
    imageBackground_ = name;
    update();
}

void KVRBasicView::resetBackgroundImage() {
    imageBackground_.clear();
    update();
}

void KVRBasicView::ignoreMouseEvent(bool ignore) {
    ignoreMouseEvent_ = ignore;
    update();
}

void KVRBasicView::paintEvent(QPaintEvent*) {
    // With the flag set, the view paints no background at all.
    if (ignoreMouseEvent_) return;
    QPainter p(this);
    const QRect r = rect();
    if (!imageBackground_.isEmpty()) {
        const QPixmap pm = KVRImages::pixmap(imageBackground_, r.size(), devicePixelRatioF());
        // An image that fails to load falls through to the gradient or the colour.
        if (!pm.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(r, pm);
            return;
        }
    }
    if (gradient_) {
        // The angle turns from the x axis towards +y, and y grows downwards here: 90 runs from the top
        // down, 270 from the bottom up.
        const qreal rad = qDegreesToRadians(gradient_->angle);
        const QPointF c = QRectF(r).center();
        // Half the gradient's length is the rect's extent projected on the angle's direction, so
        // both ends touch the edges. For a 200 x 100 rect at 270 degrees, half is 50, and the
        // gradient runs from (100, 100) at the bottom to (100, 0) at the top.
        const qreal half = 0.5 * (std::abs(std::cos(rad)) * r.width() + std::abs(std::sin(rad)) * r.height());
        const QPointF d(std::cos(rad) * half, std::sin(rad) * half);
        QLinearGradient g(c - d, c + d);
        g.setColorAt(0, gradient_->starting);
        g.setColorAt(1, gradient_->ending);
        p.fillRect(r, g);
        return;
    }
    p.fillRect(r, colorBackground_);
}
