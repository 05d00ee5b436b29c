#include "board/ui/KVRProgressIndicator.h"

#include <QPainter>

namespace {
constexpr int kSpokes = 12;
}

KVRProgressIndicator::KVRProgressIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
    hide();
}

void KVRProgressIndicator::start() {
    if (!timer_.isActive()) timer_.start();
    raise();
    show();
}

void KVRProgressIndicator::stop() {
    timer_.stop();
    hide();
}

void KVRProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double r = kSide / 2.0;
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is darkest; the others fade behind it.
        const int age = (step_ - i + kSpokes) % kSpokes;
        QColor c(60, 60, 60);
        c.setAlphaF(1.0 - age / double(kSpokes));
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        p.rotate(360.0 / kSpokes);
    }
}
