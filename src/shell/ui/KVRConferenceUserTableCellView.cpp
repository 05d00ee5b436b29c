/*
 * Draws each participant row from the model's roles: a white or highlighted fill, the icon names
 * from IconsRole as pixmaps at fixed offsets, the elided display name and a dotted focus frame.
 * The painter state is saved and restored around all of it, so later cells start clean.
 */
#include "shell/ui/KVRConferenceUserTableCellView.h"

#include <QPainter>

#include "shell/KVRConferenceUserRows.h"
#include "shell/ui/KVRConferenceUserTableModel.h"
#include "shell/ui/KVRFonts.h"
#include "shell/ui/KVRImages.h"

using Rows = KVRConferenceUserRows;

void KVRConferenceUserTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    painter->save();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(r, selected ? option.palette.highlight() : QBrush(Qt::white));
    // Without a paint device, the pixmaps load at ratio 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QStringList icons = index.data(KVRConferenceUserTableModel::IconsRole).toStringList();
    // At most kIconCount icons are drawn, fewer if the model sends fewer names; an empty name
    // leaves its slot blank.
    for (int i = 0; i < Rows::kIconCount && i < icons.size(); ++i) {
        if (icons[i].isEmpty()) continue;
        const QPixmap pm = KVRImages::pixmap(icons[i], QSize(Rows::kIconSize, Rows::kIconSize), ratio);
        painter->drawPixmap(r.x() + Rows::kIconX[i], r.y(), pm);
    }
    const QFont font = KVRFonts::arial(13);
    painter->setFont(font);
    painter->setPen(selected ? option.palette.highlightedText().color() : QColor(Qt::black));
    // Eliding to kNameWidth keeps a long name clear of the icons placed to its right.
    const QString name =
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, Rows::kNameWidth);
    painter->drawText(QRect(r.x() + Rows::kNameX, r.y(), Rows::kNameWidth, Rows::kRowHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, name);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(option.palette.highlight().color(), 1, Qt::DotLine));
        // Shrinking the rect by one keeps the right and bottom lines inside the cell.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

QSize KVRConferenceUserTableCellView::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Every row asks for the same fixed size, which matches the table's fixed row height.
    return {Rows::kColumnWidth, Rows::kRowHeight};
}
