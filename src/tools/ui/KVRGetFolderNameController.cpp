/*
 * Builds the folder-name dialog: a line edit seeded with the initial name over OK and Cancel. The
 * whole name is selected, so typing replaces it. ask runs the dialog modally and returns the name,
 * or nothing.
 */
#include "tools/ui/KVRGetFolderNameController.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/KVRStrings.h"

namespace {
QString text(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

KVRGetFolderNameController::KVRGetFolderNameController(const std::string& titleKey, const std::string& initial,
                                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("GetFolderName"));
    setWindowTitle(QString::fromStdString(KVRStrings::text(titleKey)));
    auto* column = new QVBoxLayout(this);
    field_ = new QLineEdit(QString::fromStdString(initial), this);
    field_->setMinimumWidth(280);
    field_->selectAll();
    column->addWidget(field_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    ok_ = new QPushButton(text("IDS_BTNNAME_OK"), this);
    // OK is the default button, so Enter in the field also goes through the non-empty check below.
    ok_->setDefault(true);
    auto* cancel = new QPushButton(text("IDS_BTNNAME_CANCEL"), this);
    row->addWidget(ok_);
    row->addWidget(cancel);
    column->addLayout(row);
    connect(ok_, &QPushButton::clicked, this, [this] {
        // An empty field leaves the dialog open; any non-empty text is accepted as typed, spaces
        // included.
        if (!field_->text().isEmpty()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string KVRGetFolderNameController::name() const { return field_->text().toStdString(); }

std::optional<std::string> KVRGetFolderNameController::ask(QWidget* parent, const std::string& titleKey,
                                                           const std::string& initial) {
    KVRGetFolderNameController dialog(titleKey, initial, parent);
    // Cancel, Escape or closing the window all reject, giving nullopt.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.name();
}
