/*
 * Shows the participant model through the custom cell delegate and turns mouse and key input into
 * permission toggles and user menu requests. Each toggle or menu request is first emitted as a
 * signal and then, when a dispatcher is present, passed on to it. The rows' geometry relative to
 * the cell decides which icon was hit, and the room kind and the user's type decide whether that
 * click does anything. refresh resets the model and puts the selection back on the same user by
 * ID.
 */
#include "shell/ui/KVRConferenceUserTableView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "conference/KVRConferenceEventHandler.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "shell/KVRConferenceUserRows.h"
#include "shell/ui/KVRConferenceUserTableCellView.h"
#include "shell/ui/KVRConferenceUserTableModel.h"

using Rows = KVRConferenceUserRows;

KVRConferenceUserTableView::KVRConferenceUserTableView(KVRRoomState room,
                                                       std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                                                       QWidget* parent)
    : QTableView(parent), room_(std::move(room)), dispatcher_(std::move(dispatcher)) {
    // The model and the delegate are children of the view, so Qt deletes them with it.
    model_ = new KVRConferenceUserTableModel(room_, this);
    cell_ = new KVRConferenceUserTableCellView(this);
    setModel(model_);
    setItemDelegate(cell_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Fixed sections at kRowHeight match the delegate's size hint, so row positions in pixels stay
    // what the rows' geometry expects.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(Rows::kRowHeight);
    horizontalHeader()->setDefaultSectionSize(Rows::kColumnWidth);
    horizontalHeader()->setStretchLastSection(true);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QTableView { background: white; }"));
    setTabKeyNavigation(false);
    setAccessibleName(QStringLiteral("Participants"));
}

void KVRConferenceUserTableView::refresh() {
    // The ID is read before the reset, which drops the current index.
    const QString current = currentIndex().data(KVRConferenceUserTableModel::UserIDRole).toString();
    model_->refresh();
    // The selection follows its user through the refresh.
    for (int row = 0; !current.isEmpty() && row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row, 0);
        if (index.data(KVRConferenceUserTableModel::UserIDRole).toString() == current) {
            setCurrentIndex(index);
            break;
        }
    }
    viewport()->update();
}

bool KVRConferenceUserTableView::startConference() {
    // Starting only reloads the rows, and it always reports success.
    refresh();
    return true;
}

void KVRConferenceUserTableView::iconClick(int row, int icon) {
    const QModelIndex index = model_->index(row, 0);
    const QString userID = index.data(KVRConferenceUserTableModel::UserIDRole).toString();
    if (userID.isEmpty()) return;
    // An invalid variant, as for a user who has left, converts to type 0.
    const int64_t userType = index.data(KVRConferenceUserTableModel::UserTypeRole).toLongLong();
    const auto action = Rows::iconClick(icon, model_->kind(), userType);
    // Icons that the rules leave inert, by layout or user type, do nothing and emit nothing.
    if (action == Rows::ClickAction::None) return;
    emit permissionToggleRequested(userID, icon);
    if (!dispatcher_) return;
    // Any action other than the speaking toggle goes to the drawing toggle.
    if (action == Rows::ClickAction::ToggleMic)
        dispatcher_->toggleMicPermission(userID.toStdString());
    else
        dispatcher_->toggleDrawingPermission(userID.toStdString());
}

void KVRConferenceUserTableView::openUserMenu(int row, const QPoint& viewportPos) {
    const QModelIndex index = model_->index(row, 0);
    // The row is selected before the menu opens, so the menu and the highlight name the same user.
    selectRow(row);
    setCurrentIndex(index);
    const QString userID = index.data(KVRConferenceUserTableModel::UserIDRole).toString();
    if (userID.isEmpty()) return;
    // The menu position is given in window coordinates, not viewport coordinates.
    const QPoint inWindow = viewport()->mapTo(window(), viewportPos);
    emit userMenuRequested(userID, inWindow);
    if (dispatcher_)
        dispatcher_->showUserMenu(userID.toStdString(), KVRPoint{double(inWindow.x()), double(inWindow.y())});
}

void KVRConferenceUserTableView::mouseReleaseEvent(QMouseEvent* event) {
    // The base handler runs first, so the selection is updated even when an icon is hit.
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const QRect cell = visualRect(index);
    // The click's x is taken relative to the cell, so the icon test does not depend on where the
    // cell sits in the viewport.
    if (auto icon = Rows::iconAt(event->position().toPoint().x() - cell.x())) iconClick(index.row(), *icon);
}

void KVRConferenceUserTableView::contextMenuEvent(QContextMenuEvent* event) {
    const bool monitor = room_.state && room_.state->isClassMonitor();
    if (event->reason() == QContextMenuEvent::Mouse) {
        // Adding the scroll offset turns the viewport y into a content y, so a click on a scrolled
        // list maps to the right row; rightClickRow also weighs whether the local user is a
        // monitor.
        const int contentY = event->pos().y() + verticalOffset();
        if (auto row = model_->rows().rightClickRow(contentY, monitor)) openUserMenu(int(*row), event->pos());
        return;
    }
    // Shift+F10 or the Menu key: the current row's menu, under its name.
    if (monitor || !currentIndex().isValid()) return;
    const QRect cell = visualRect(currentIndex());
    // The menu opens at the name's left edge, just below the row.
    openUserMenu(currentIndex().row(), QPoint(cell.x() + Rows::kNameX, cell.bottom()));
}

void KVRConferenceUserTableView::keyPressEvent(QKeyEvent* event) {
    // Only plain M and D are taken here, so keys with modifiers and all other keys keep the
    // table's usual handling.
    if (currentIndex().isValid() && event->modifiers() == Qt::NoModifier) {
        // M and D act like clicks on icon 0 and icon 1 of the current row.
        if (event->key() == Qt::Key_M) return iconClick(currentIndex().row(), 0);
        if (event->key() == Qt::Key_D) return iconClick(currentIndex().row(), 1);
    }
    QTableView::keyPressEvent(event);
}
