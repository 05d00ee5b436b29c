#pragma once
// The shared-file panel: a title bar with upload, download and delete, over the shared folder's rows.
// The controller does the work; the panel asks for files, shows failures and keeps the buttons in step.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "room/KVRRoomState.h"
#include "tools/KVRShareFileController.h"

class KVRAlerts;
class KVRCommonTitleView;
class KVRShareFileTableView;

class KVRShareFileView : public QWidget {
    Q_OBJECT
public:
    // The open and save panels; tests answer them without a dialog.
    struct Dialogs {
        std::function<std::optional<std::string>(QWidget* parent)> openFile;
        std::function<std::optional<std::string>(QWidget* parent, const std::string& proposed)> saveFile;
    };
    static Dialogs fileDialogs();

    KVRShareFileView(const KVRRoomState& room, std::shared_ptr<KVRShareFileController> controller,
                     std::shared_ptr<KVRAlerts> alerts, Dialogs dialogs, QWidget* parent = nullptr);
    ~KVRShareFileView() override;

    // The first listing, on entering the room.
    void startConference();
    // Another participant changed the folder.
    Q_INVOKABLE void refreshShareFileList();

    void onButtonClick(int tag);  // 0 upload, 1 download, 2 delete
    void uploadFile();
    void downloadFile();
    void deleteFile();
    void setControlStatus();

    const std::shared_ptr<KVRShareFileController>& controller() const { return controller_; }
    KVRShareFileTableView* table() const { return table_; }
    KVRCommonTitleView* titleBar() const { return title_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Listener;
    void failed(const std::string& message);

    std::shared_ptr<KVRShareFileController> controller_;
    std::shared_ptr<KVRAlerts> alerts_;
    Dialogs dialogs_;
    std::shared_ptr<Listener> listener_;
    KVRCommonTitleView* title_ = nullptr;
    KVRShareFileTableView* table_ = nullptr;
};
