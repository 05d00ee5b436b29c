/*
 * Places the shared-file title bar above a KVRShareFileTableView and connects both to a
 * KVRShareFileController. Title-bar buttons, through onButtonClick and the Dialogs callbacks,
 * start uploads, downloads and deletions. The controller reports back through a Listener that
 * refills the table and updates the buttons, or shows a failure. Button states also follow the
 * table's selection. The listener is set in the constructor and cleared in the destructor, so the
 * controller stops calling the panel once it is gone.
 */
#include "tools/ui/KVRShareFileView.h"

#include <QFileDialog>
#include <QItemSelectionModel>
#include <filesystem>

#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "shell/KVRRoomRole.h"
#include "shell/ui/KVRCommonTitleView.h"
#include "tools/ui/KVRShareFileTableView.h"

struct KVRShareFileView::Listener : KVRShareFileListener {
    explicit Listener(KVRShareFileView& v) : view(v) {}
    void shareFilesChanged() override {
        // The table is refilled first, so setControlStatus sees the selection that survived the
        // refresh.
        view.table_->refresh(view.controller_->fileList());
        view.setControlStatus();
    }
    void shareFileFailed(const std::string& message) override { view.failed(message); }
    KVRShareFileView& view;
};

KVRShareFileView::Dialogs KVRShareFileView::fileDialogs() {
    Dialogs d;
    d.openFile = [](QWidget* parent) -> std::optional<std::string> {
        const QString path = QFileDialog::getOpenFileName(parent);
        // An empty path from the dialog means cancel and becomes nullopt.
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
    d.saveFile = [](QWidget* parent, const std::string& proposed) -> std::optional<std::string> {
        const QString path = QFileDialog::getSaveFileName(parent, QString(), QString::fromStdString(proposed));
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
    return d;
}

KVRShareFileView::KVRShareFileView(const KVRRoomState& room, std::shared_ptr<KVRShareFileController> controller,
                                   std::shared_ptr<KVRAlerts> alerts, Dialogs dialogs, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), alerts_(std::move(alerts)), dialogs_(std::move(dialogs)),
      listener_(std::make_shared<Listener>(*this)) {
    title_ = new KVRCommonTitleView(KVRCommonTitleView::ShareFile, KVRRoomRole::kindOf(room.config.get()), room.users,
                                    room.state, this);
    title_->setButtonTarget([this](int tag) { onButtonClick(tag); });
    table_ = new KVRShareFileTableView(this);
    // Connected to the selection model, so button states follow each selection change.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { setControlStatus(); });
    controller_->setListener(listener_);
    setControlStatus();
}

KVRShareFileView::~KVRShareFileView() { controller_->setListener({}); }

void KVRShareFileView::resizeEvent(QResizeEvent*) {
    title_->setGeometry(0, 0, width(), KVRCommonTitleView::kHeight);
    // The title keeps a fixed height at the top; the table gets the rest, clamped at zero when the
    // panel is shorter than the title.
    table_->setGeometry(0, KVRCommonTitleView::kHeight, width(), std::max(0, height() - KVRCommonTitleView::kHeight));
}

void KVRShareFileView::startConference() { controller_->refresh(); }

void KVRShareFileView::refreshShareFileList() { controller_->refresh(); }

void KVRShareFileView::onButtonClick(int tag) {
    switch (tag) {
        // These tags match the title bar's button indexes used in setControlStatus.
        case 0: return uploadFile();
        case 1: return downloadFile();
        case 2: return deleteFile();
        default: return;
    }
}

void KVRShareFileView::uploadFile() {
    // Ignored while the controller is busy or when there is no open panel.
    if (controller_->isWorking() || !dialogs_.openFile) return;
    const auto path = dialogs_.openFile(this);
    if (path) controller_->uploadFile(*path);
}

void KVRShareFileView::downloadFile() {
    const int row = table_->selectedRow();
    if (controller_->isWorking() || row < 0 || !dialogs_.saveFile) return;
    const auto& files = controller_->fileList();
    // The table and the controller's list can differ in length until the listener refreshes, so a
    // row past the list is ignored.
    if (static_cast<size_t>(row) >= files.size()) return;
    // Only the display name is proposed: it is one plain component, never a path.
    const auto target = dialogs_.saveFile(this, files[row].getFileName());
    if (target) controller_->downloadFile(static_cast<size_t>(row), *target);
}

void KVRShareFileView::deleteFile() {
    const int row = table_->selectedRow();
    if (row >= 0) controller_->deleteFile(static_cast<size_t>(row));
}

void KVRShareFileView::setControlStatus() {
    const bool idle = !controller_->isWorking();
    // Upload needs only an idle controller; download and delete also need a selected row.
    title_->setButtonStatus(0, idle);
    title_->setButtonStatus(1, idle && table_->isSelected());
    title_->setButtonStatus(2, idle && table_->isSelected());
}

void KVRShareFileView::failed(const std::string& message) {
    // Without alerts, failures are dropped; otherwise they show as a warning with a single OK
    // button.
    if (alerts_) alerts_->showNotice(message, KVRStrings::text("IDS_BTNNAME_OK"), KVRAlerts::Warning);
}
