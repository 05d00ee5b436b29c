#pragma once
// The folder name dialog of the document library: one line for a name, OK and Cancel. OK with an empty
// name keeps the dialog open; whether the name is plain is the library's to judge.
#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

class KVRGetFolderNameController : public QDialog {
    Q_OBJECT
public:
    // `titleKey` names the window's title ("IDS_SVR_DOCSHARE_CREATE_FOLDER" or "..._RENAME_FOLDER").
    KVRGetFolderNameController(const std::string& titleKey, const std::string& initial, QWidget* parent = nullptr);

    // Runs the dialog; the typed name, or nothing when cancelled.
    static std::optional<std::string> ask(QWidget* parent, const std::string& titleKey, const std::string& initial);

    std::string name() const;
    QLineEdit* nameField() const { return field_; }
    QPushButton* okButton() const { return ok_; }

private:
    QLineEdit* field_ = nullptr;
    QPushButton* ok_ = nullptr;
};
