#pragma once
// The document library's window ("ServerContent"): the shown folder's rows (name with a folder or file
// icon, size, date, owner) over six buttons: upload, new folder, delete, rename, open, close. The
// controller does the work; the window asks for files, names and confirmations, shows failures and keeps
// the buttons in step. An opened document goes to `openDocument` and the window closes. Main thread.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/KVRServerContentController.h"

class KVRAlerts;
class QPushButton;
class QTableWidget;

class KVRServerContentWindow : public QWidget {
    Q_OBJECT
public:
    // Asks for a folder name under a title key, starting from `initial`; tests answer without a dialog.
    using AskName = std::function<std::optional<std::string>(QWidget* parent, const std::string& titleKey,
                                                             const std::string& initial)>;
    static AskName folderNameDialog();

    KVRServerContentWindow(std::shared_ptr<KVRServerContentController> controller, std::shared_ptr<KVRAlerts> alerts,
                           AskName askName, std::function<void(const std::string& localPath)> openDocument,
                           QWidget* parent = nullptr);
    ~KVRServerContentWindow() override;

    // Shows the window in front and lists the library's root.
    void openServerContent();

    void onButtonClick(int tag);
    void addContent();
    void createFolder();
    void deleteFile();
    void renameFolder();
    void openContent();
    void setControlStatus();

    const std::shared_ptr<KVRServerContentController>& controller() const { return controller_; }
    QTableWidget* table() const { return table_; }
    QPushButton* button(int tag) const { return buttons_.at(static_cast<size_t>(tag)); }
    int selectedRow() const;

private:
    struct Listener;
    void refreshRows();
    void failed(const std::string& message);
    void opened(const std::string& localPath);

    std::shared_ptr<KVRServerContentController> controller_;
    std::shared_ptr<KVRAlerts> alerts_;
    AskName askName_;
    std::function<void(const std::string&)> openDocument_;
    std::shared_ptr<Listener> listener_;
    QTableWidget* table_ = nullptr;
    std::array<QPushButton*, 6> buttons_{};
    std::vector<std::string> shownKeys_;  // what the rows show now
    bool placed_ = false;
};
