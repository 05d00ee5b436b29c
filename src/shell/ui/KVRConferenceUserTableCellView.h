#pragma once
// One participant row: up to four 20 x 20 icons at x 0, 20, 180 and 210 and the name at x 40 in Arial
// 13, elided so it stays clear of the third icon.
#include <QStyledItemDelegate>

class KVRConferenceUserTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
