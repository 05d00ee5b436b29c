/*
 * Shows the shared folder as a one-column table without headers. stored_ keeps each row's stored
 * name in the same order as the rows. refresh rebuilds every row from the given list and reselects
 * the row whose stored name matches the one selected before. selectedFileName maps the selected
 * row back through stored_.
 */
#include "tools/ui/KVRShareFileTableView.h"

#include <QFileIconProvider>
#include <QTextDocument>
#include <QFileInfo>
#include <QHeaderView>

KVRShareFileTableView::KVRShareFileTableView(QWidget* parent) : QTableWidget(0, 1, parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setShowGrid(false);
}

void KVRShareFileTableView::refresh(const std::vector<KVRShareFileInfo>& files) {
    // Read before the rows are cleared, since clearing loses the selection.
    const std::string selected = selectedFileName();
    clearSelection();
    setRowCount(0);
    stored_.clear();
    // One provider serves every refresh: folders get the folder icon, files the icon for their
    // name.
    static const QFileIconProvider icons;
    setRowCount(static_cast<int>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        const QString name = QString::fromStdString(f.getFileName());
        auto* item = new QTableWidgetItem(
            f.isFolder() ? icons.icon(QFileIconProvider::Folder) : icons.icon(QFileInfo(name)), name);
        // A tooltip reads markup-looking text as markup; the owner and the date come from the network.
        item->setToolTip(Qt::convertFromPlainText(QStringLiteral("%1 — %2 B — %3")
                                                      .arg(QString::fromStdString(f.getFileOwnerID()),
                                                           QString::fromStdString(f.getFileSizeString()),
                                                           QString::fromStdString(f.getFileDate()))));
        setItem(static_cast<int>(i), 0, item);
        // Grows in step with the rows, so row i and stored_[i] describe the same file.
        stored_.push_back(f.storedName());
    }
    for (size_t i = 0; i < stored_.size(); ++i)
        if (!selected.empty() && stored_[i] == selected) selectRow(static_cast<int>(i));
}

bool KVRShareFileTableView::isExist(const std::string& displayName) const {
    const QString name = QString::fromStdString(displayName);
    for (int r = 0; r < rowCount(); ++r)
        if (item(r, 0) && item(r, 0)->text() == name) return true;
    return false;
}

int KVRShareFileTableView::selectedRow() const {
    const auto rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.front().row();
}

std::string KVRShareFileTableView::selectedFileName() const {
    const int row = selectedRow();
    // The bound check turns a row past stored_ into the same empty answer as no selection.
    return row >= 0 && static_cast<size_t>(row) < stored_.size() ? stored_[row] : std::string();
}
