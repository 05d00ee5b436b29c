/*
 * Builds the document library window over a KVRServerContentController and routes its table and
 * buttons to the controller. The constructor lays out a four-column table and six buttons, where
 * each button's tag is both its index in buttons_ and the value onButtonClick matches against the
 * controller's constants. A Listener registered with the controller turns its events into row and
 * button refreshes, warning notices, and closing the window once a file is opened. Actions that
 * need input ask through KVRAlerts or AskName first and call the controller only when there is an
 * answer. The destructor clears the listener again.
 */
#include "tools/ui/KVRServerContentWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "shell/ui/KVRImages.h"
#include "tools/ui/KVRGetFolderNameController.h"

namespace {
QString text(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }

// Replaces only the first "%@" with the value; a text without the marker comes back unchanged.
std::string withValue(std::string text, const std::string& value) {
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}
}  // namespace

// Holds a reference to the window, so it is usable only while the window lives; the destructor
// removes it from the controller for that reason.
struct KVRServerContentWindow::Listener : KVRServerContentListener {
    explicit Listener(KVRServerContentWindow& w) : window(w) {}
    void serverContentChanged() override {
        window.refreshRows();
        window.setControlStatus();
    }
    void serverContentFailed(const std::string& message) override { window.failed(message); }
    void serverContentOpened(const std::string& localPath) override { window.opened(localPath); }
    KVRServerContentWindow& window;
};

KVRServerContentWindow::AskName KVRServerContentWindow::folderNameDialog() {
    // The default AskName passes its arguments straight to KVRGetFolderNameController::ask.
    return [](QWidget* parent, const std::string& titleKey, const std::string& initial) {
        return KVRGetFolderNameController::ask(parent, titleKey, initial);
    };
}

KVRServerContentWindow::KVRServerContentWindow(std::shared_ptr<KVRServerContentController> controller,
                                               std::shared_ptr<KVRAlerts> alerts, AskName askName,
                                               std::function<void(const std::string&)> openDocument, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), controller_(std::move(controller)),
      alerts_(std::move(alerts)), askName_(std::move(askName)), openDocument_(std::move(openDocument)),
      listener_(std::make_shared<Listener>(*this)) {
    setObjectName(QStringLiteral("ServerContent"));
    setWindowTitle(text("IDS_SVR_DOCSHARE_TITLE"));
    resize(620, 400);
    auto* column = new QVBoxLayout(this);
    table_ = new QTableWidget(0, 4, this);
    table_->setHorizontalHeaderLabels({text("IDS_SVR_DOCSHARE_FILE_URL"), text("IDS_SVR_DOCSHARE_FILE_SIZE"),
                                       text("IDS_SVR_DOCSHARE_FILE_DATE"), text("IDS_SVR_DOCSHARE_FILE_OWNER")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    // The name column takes the spare width; the other three keep fixed widths.
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->setColumnWidth(1, 90);
    table_->setColumnWidth(2, 150);
    table_->setColumnWidth(3, 80);
    column->addWidget(table_, 1);
    auto* row = new QHBoxLayout;
    const char* labels[] = {"IDS_SVR_DOCSHARE_BTNNAME_UPLOAD",       "IDS_SVR_DOCSHARE_BTNNAME_CREATEFOLDER",
                            "IDS_SVR_DOCSHARE_BTNNAME_DELETEFOLDER", "IDS_SVR_DOCSHARE_BTNNAME_RENAME",
                            "IDS_SVR_DOCSHARE_BTNNAME_GETFILE",      "IDS_BTNNAME_CANCEL"};
    // tag runs from 0 to 5 and indexes labels and buttons_ alike; onButtonClick and controlStatus
    // read the same tags, so this order must match the controller's constants.
    for (int tag = 0; tag < 6; ++tag) {
        auto* b = new QPushButton(text(labels[tag]), this);
        b->setObjectName(QStringLiteral("libraryButton%1").arg(tag));
        connect(b, &QPushButton::clicked, this, [this, tag] { onButtonClick(tag); });
        // A stretch before the Close button pushes it to the right end of the row.
        if (tag == KVRServerContentController::Close) row->addStretch(1);
        row->addWidget(b);
        buttons_[static_cast<size_t>(tag)] = b;
    }
    column->addLayout(row);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { setControlStatus(); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { openContent(); });
    // Registered before the first fill, so any change from then on reaches the window.
    controller_->setListener(listener_);
    refreshRows();
    setControlStatus();
}

// Stops the controller from calling into this window through a listener whose reference would
// dangle.
KVRServerContentWindow::~KVRServerContentWindow() { controller_->setListener({}); }

void KVRServerContentWindow::openServerContent() {
    // The first time over the right part of the room's window, so the room's panels on the left stay in view.
    if (!placed_ && parentWidget()) {
        const QRect owner = parentWidget()->window()->geometry();
        // For an owner spanning x 100..1099 and a 620-wide window: max(100, 1099 - 620 - 40) =
        // 439. The max keeps the window from starting left of the owner, and y sits 90 below the
        // owner's top.
        move(std::max(owner.x(), owner.right() - width() - 40), owner.y() + 90);
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
    // A new listing is requested on each showing; the rows change when the listener reports it.
    controller_->refresh();
}

int KVRServerContentWindow::selectedRow() const {
    const auto rows = table_->selectionModel()->selectedRows();
    // Returns -1 for no selection; single selection makes the first selected row the only one.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void KVRServerContentWindow::refreshRows() {
    const auto& files = controller_->folderList();
    // A change of the busy state alone keeps the rows and the selection; a new listing starts without one.
    std::vector<std::string> keys{controller_->shownFolder()};
    // Each key joins stored name, size and date after the shown folder. A different folder, or an
    // added, removed, renamed, resized or redated entry, therefore changes the keys.
    for (const auto& f : files) keys.push_back(f.storedName() + "|" + f.getFileSizeString() + "|" + f.getFileDate());
    if (keys == shownKeys_) return;
    shownKeys_ = std::move(keys);
    // Cleared before the rows are replaced, so a selection does not carry over to a different file
    // at the same index.
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(files.size()));
    for (int r = 0; r < static_cast<int>(files.size()); ++r) {
        const auto& f = files[static_cast<size_t>(r)];
        auto* name = new QTableWidgetItem(
            KVRImages::icon(f.isFolder() ? QStringLiteral("folder.png") : QStringLiteral("file.png")),
            QString::fromStdString(f.getFileName()));
        table_->setItem(r, 0, name);
        // Folders show an empty size cell.
        auto* size = new QTableWidgetItem(f.isFolder() ? QString() : QString::fromStdString(f.getFileSizeString()));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table_->setItem(r, 1, size);
        table_->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(f.getFileDate())));
        table_->setItem(r, 3, new QTableWidgetItem(QString::fromStdString(f.getFileOwnerID())));
    }
}

void KVRServerContentWindow::setControlStatus() {
    // One flag per button, indexed by tag; -1 is passed when nothing is selected.
    const auto status = controller_->controlStatus(selectedRow());
    for (size_t tag = 0; tag < buttons_.size(); ++tag) buttons_[tag]->setEnabled(status[tag]);
}

void KVRServerContentWindow::onButtonClick(int tag) {
    switch (tag) {
        case KVRServerContentController::Upload: return addContent();
        case KVRServerContentController::NewFolder: return createFolder();
        case KVRServerContentController::DeleteItem: return deleteFile();
        case KVRServerContentController::RenameItem: return renameFolder();
        case KVRServerContentController::Open: return openContent();
        // close() returns bool, so it cannot be returned from this void function like the other
        // cases.
        case KVRServerContentController::Close: close(); return;
        default: return;
    }
}

void KVRServerContentWindow::addContent() {
    // Ignored while the controller is busy or without alerts; the file panel is limited to the
    // five listed extensions.
    if (controller_->isWorking() || !alerts_) return;
    const auto path = alerts_->openFile({"bmp", "png", "jpg", "pdf", "txt"});
    if (path) controller_->addContent(*path);
}

void KVRServerContentWindow::createFolder() {
    if (controller_->isWorking() || !askName_) return;
    // A new folder starts from an empty name, and a missing answer creates nothing.
    const auto name = askName_(this, "IDS_SVR_DOCSHARE_CREATE_FOLDER", "");
    if (name) controller_->createFolder(*name);
}

void KVRServerContentWindow::renameFolder() {
    const int row = selectedRow();
    // Only a selected row that the controller reports as the user's own may be renamed; its
    // current name is offered as the starting text.
    if (row < 0 || !controller_->isOwnRow(static_cast<size_t>(row)) || !askName_) return;
    const auto current = controller_->folderList()[static_cast<size_t>(row)].getFileName();
    const auto name = askName_(this, "IDS_SVR_DOCSHARE_RENAME_FOLDER", current);
    if (name) controller_->renameFolder(static_cast<size_t>(row), *name);
}

void KVRServerContentWindow::deleteFile() {
    const int row = selectedRow();
    // Same ownership rule as renaming; the file's name is put into the warning text at its "%@".
    if (row < 0 || !controller_->isOwnRow(static_cast<size_t>(row)) || !alerts_) return;
    const auto& name = controller_->folderList()[static_cast<size_t>(row)].getFileName();
    const int answer =
        alerts_->showAlert(withValue(KVRStrings::text("IDS_SVR_DOCSHARE_DELETE_FILE"), name),
                           {KVRStrings::text("IDS_YES"), KVRStrings::text("IDS_NO")}, KVRAlerts::Warning);
    // Deletes only on answer 0, the first of the two buttons passed.
    if (answer == 0) controller_->deleteFile(static_cast<size_t>(row));
}

void KVRServerContentWindow::openContent() {
    const int row = selectedRow();
    // Double-clicks reach here too; with no selected row, nothing opens.
    if (row >= 0) controller_->openContent(static_cast<size_t>(row));
}

void KVRServerContentWindow::failed(const std::string& message) {
    // Without alerts, failures are dropped.
    if (alerts_) alerts_->showNotice(message, KVRStrings::text("IDS_BTNNAME_OK"), KVRAlerts::Warning);
}

void KVRServerContentWindow::opened(const std::string& localPath) {
    // The window is closed before the local path is handed on.
    close();
    if (openDocument_) openDocument_(localPath);
}
