/*
 * Builds the Qt view for the owner change controller: a two-column table of the controller's rows
 * plus Change and Cancel buttons. Table selections and button clicks become controller calls. The
 * controller owns the rows and the selection; the dialog redraws from it in reloadRows, while the
 * controller enables Change and brings the dialog forward. The destructor clears the registration
 * so the controller never calls a deleted view.
 */
#include "conference/ui/KVRChangeOwnerDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/KVRStrings.h"

namespace {
// Looks up the localized text for a string key.
QString idsText(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

KVRChangeOwnerDialog::KVRChangeOwnerDialog(KVRChangeOwnerController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
    setObjectName(QStringLiteral("ChangeOwner"));
    setWindowTitle(idsText("IDS_LECTURER_LIST"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    tableViewMain = new QTableWidget(0, 2, this);
    tableViewMain->setHorizontalHeaderLabels({idsText("IDS_ID_NAME"), idsText("IDS_STATUS")});
    tableViewMain->horizontalHeader()->setStretchLastSection(true);
    tableViewMain->verticalHeader()->setVisible(false);
    // The row height is the controller's constant, shared with whatever the controller measures by
    // it.
    tableViewMain->verticalHeader()->setDefaultSectionSize(KVRChangeOwnerController::kRowHeight);
    tableViewMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single selection means a selection change yields at most one row for the controller.
    tableViewMain->setSelectionMode(QAbstractItemView::SingleSelection);
    tableViewMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableViewMain->setColumnWidth(0, 220);
    connect(tableViewMain, &QTableWidget::itemSelectionChanged, this, [this] { tableViewSelectionDidChange(); });

    buttonChange = new QPushButton(idsText("IDS_CHANGE_LECTURER"), this);
    buttonChange->setObjectName(QStringLiteral("change"));
    buttonCancel = new QPushButton(idsText("IDS_CANCEL"), this);
    buttonCancel->setObjectName(QStringLiteral("cancel"));
    // Each button passes buttonClick the same identifier as its object name.
    connect(buttonChange, &QPushButton::clicked, this, [this] { buttonClick(QStringLiteral("change")); });
    connect(buttonCancel, &QPushButton::clicked, this, [this] { buttonClick(QStringLiteral("cancel")); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonChange);
    buttons->addWidget(buttonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tableViewMain);
    layout->addLayout(buttons);
    resize(420, 260);

    // The view is registered before reloadRows and setControls, so the controller's calls back,
    // such as setChangeEnabled, find it.
    controller_.setView(this);
    reloadRows();
    controller_.setControls();
}

KVRChangeOwnerDialog::~KVRChangeOwnerDialog() { controller_.setView(nullptr); }

void KVRChangeOwnerDialog::reloadRows() {
    // Rebuilding the table clears its selection; the controller keeps the selection that counts.
    reloading_ = true;
    tableViewMain->clearSelection();
    const size_t n = controller_.numberOfRows();
    tableViewMain->setRowCount(static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) {
        const auto row = controller_.row(i);
        auto* id = new QTableWidgetItem(QString::fromStdString(row.idText));
        // The user ID is stored under UserRole beside the text that is shown.
        id->setData(Qt::UserRole, QString::fromStdString(row.userID));
        tableViewMain->setItem(static_cast<int>(i), 0, id);
        tableViewMain->setItem(static_cast<int>(i), 1, new QTableWidgetItem(QString::fromStdString(row.statusText)));
    }
    // The selection is restored only if it is still in range: a selected index 3 after the list
    // shrinks to 3 rows shows no selection, while the controller keeps its own.
    if (auto sel = controller_.selectedRow(); sel && *sel < n) tableViewMain->selectRow(static_cast<int>(*sel));
    reloading_ = false;
}

void KVRChangeOwnerDialog::setChangeEnabled(bool enabled) { buttonChange->setEnabled(enabled); }

void KVRChangeOwnerDialog::bringToFront() {
    show();
    raise();
    activateWindow();
}

void KVRChangeOwnerDialog::tableViewSelectionDidChange() {
    if (reloading_) return;
    const auto rows = tableViewMain->selectionModel()->selectedRows();
    // An empty selection, as after a click outside the rows, clears the controller's selection.
    if (rows.isEmpty())
        controller_.selectRow(std::nullopt);
    else
        controller_.selectRow(static_cast<size_t>(rows.first().row()));
}

void KVRChangeOwnerDialog::buttonClick(const QString& identifier) {
    if (identifier == QLatin1String("change")) {
        controller_.changeOwner();
    } else if (identifier == QLatin1String("cancel")) {
        // Hidden, not closed.
        hide();  // kept for the rest of the run; the dispatcher keeps refreshing it
    }
}
