#include "shell/ui/KVRImageButton.h"

#include <QFontMetrics>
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

namespace {
constexpr int kIconMargin = 3;
}  // namespace

int KVRImageButton::titledWidth() const {
    const QSize natural = KVRImages::naturalSize(image_);
    return kIconMargin + natural.width() + 2 + QFontMetrics(KVRFonts::arial(12)).horizontalAdvance(text()) +
           2 * kIconMargin;
}

void KVRImageButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void KVRImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const qreal ratio = devicePixelRatioF();
    // Greyed means "cannot be used"; the selected tab is not greyed, it is marked.
    const bool dim = !isEnabled() && !selected_;
    if (selected_) {
        p.fillRect(r, QColor(47, 111, 179, 45));
        p.setPen(QColor(47, 111, 179));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1));
    }
    // The image at its own size, as the bars place them; never scaled to the frame. A small image with a
    // title is an icon: it keeps to the left and the title takes the rest.
    QSize natural = KVRImages::naturalSize(image_);
    QRect textArea = r;
    if (!natural.isEmpty()) {
        natural = natural.boundedTo(r.size());
        const QPixmap pm = KVRImages::pixmap(image_, natural, ratio);
        if (dim) p.setOpacity(0.35);
        const int y = (r.height() - natural.height()) / 2;
        // An image about as wide as the button is its face (the view tabs): the title goes over it.
        const bool face = natural.width() * 2 > r.width();
        if (text().isEmpty() || face) {
            p.drawPixmap(QPoint((r.width() - natural.width()) / 2, y), pm);
        } else {
            p.drawPixmap(QPoint(kIconMargin, y), pm);
            textArea.setLeft(kIconMargin + natural.width() + 2);
        }
        p.setOpacity(1.0);
    }
    if (!text().isEmpty()) {
        p.setFont(KVRFonts::arial(12));
        p.setPen(dim ? QColor(150, 150, 150) : QColor(30, 50, 90));
        p.drawText(textArea, Qt::AlignCenter, text());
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
