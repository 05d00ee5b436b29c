#include "shell/ui/KVRImageButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "app/KVRStrings.h"
#include "shell/ui/KVRFonts.h"
#include "shell/ui/KVRImages.h"

KVRImageButton::KVRImageButton(int tag, QWidget* parent) : QToolButton(parent), tag_(tag) {
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void KVRImageButton::setImage(const QString& name) {
    if (name == image_) return;
    image_ = name;
    update();
}

void KVRImageButton::setToolTipKey(const std::string& key) {
    const QString text = key.empty() ? QString() : QString::fromStdString(KVRStrings::text(key));
    setToolTip(text);
    if (!text.isEmpty() || this->text().isEmpty()) setAccessibleName(text);
}

void KVRImageButton::setTitleKey(const std::string& key) {
    const QString text = key.empty() ? QString() : QString::fromStdString(KVRStrings::text(key));
    setText(text);
    if (toolTip().isEmpty()) setAccessibleName(text);
}

void KVRImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const qreal ratio = devicePixelRatioF();
    // The image at its own size from the top left, as the bars place them; never scaled to the frame.
    QSize natural = KVRImages::naturalSize(image_);
    if (!natural.isEmpty()) {
        natural = natural.boundedTo(r.size());
        const QPixmap pm = KVRImages::pixmap(image_, natural, ratio);
        if (!isEnabled()) p.setOpacity(0.35);
        p.drawPixmap(QPoint((r.width() - natural.width()) / 2, (r.height() - natural.height()) / 2), pm);
        p.setOpacity(1.0);
    }
    if (!text().isEmpty()) {
        p.setFont(KVRFonts::arial(12));
        p.setPen(isEnabled() ? QColor(30, 50, 90) : QColor(150, 150, 150));
        p.drawText(r, Qt::AlignCenter, text());
    }
    if (isDown()) p.fillRect(r, QColor(0, 0, 0, 40));
    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = r.adjusted(0, 0, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.drawRect(opt.rect);
    }
}

void KVRImageButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled()) click();
        return;
    }
    QToolButton::keyPressEvent(event);
}
