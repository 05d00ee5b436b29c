#pragma once
// The scrolling container of the board view: grey, scrollers always shown. It is the board's role for
// the dispatcher (received doc packets, zoom, tool, undo, redo, clear-all) and keeps the scroll
// position in step with the other participants. The room's contents show their pages through it.
// Main thread only.
#include <QImage>
#include <QScrollArea>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board/KVRBoardPageView.h"
#include "board/KVRBoardScrollSync.h"
#include "room/KVRBoardViewDelegates.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"
#include "room/KVRRoomPanelView.h"

class KVRAlerts;
class KVRBoradView;
class KVRProgressIndicator;

class KVRBoardContainerView : public QScrollArea,
                              public KVRBoardContainerDelegate,
                              public KVRRoomPanelView,
                              public KVRBoardPageView {
    Q_OBJECT
public:
    // The run loop is the main thread's: scroll records go out on its next turn.
    KVRBoardContainerView(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> runLoop, QWidget* parent = nullptr);
    ~KVRBoardContainerView() override;

    KVRBoradView* boardView() const { return boardView_; }
    // Turns while a page image is fetched; centred over the board.
    KVRProgressIndicator* progressIndicator() const { return progress_; }
    // Shows a page of the content `fileName` names: its image, or a null image for a whiteboard page;
    // lays it out again and scrolls to the top-left.
    void setContent(const std::string& fileName, const QImage& image);
    void setBoardBounds();
    void sendScrollInfo();

    // What saving and printing the page ask of the desktop; tests answer without dialogs.
    struct SaveServices {
        std::shared_ptr<KVRAlerts> alerts;
        // The save panel, proposing a plain file name; nothing when cancelled.
        std::function<std::optional<std::string>(QWidget* parent, const std::string& proposed)> savePath;
        // The print dialog and the printing of the snapshot.
        std::function<void(const QImage& snapshot, QWidget* parent)> print;
    };
    static SaveServices desktopSaveServices(std::shared_ptr<KVRAlerts> alerts);
    void setSaveServices(SaveServices services) { save_ = std::move(services); }

    // KVRBoardContainerDelegate.
    void drawByRemote(std::span<const uint8_t> docPacket) override;
    void setZoomIndex(int64_t index) override;
    void changedZoom() override;
    void clearAllData() override;
    void changedContentTool() override;
    void saveContent() override;
    void printContent() override;
    void undoContent() override;
    void redoContent() override;
    // KVRBoardPageView.
    bool showContent(const std::shared_ptr<KVRBoardShareFileInfo>& content) override;
    void clearContent() override;
    void repaint() override;
    // KVRRoomPanelView.
    Kind panelKind() const override { return Kind::BoardContainer; }

signals:
    // A tool change made on the board (the paste tool going back to the pointer).
    void toolChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KVRRoomObjects room_;
    std::shared_ptr<KVRRunLoop> runLoop_;
    KVRBoradView* boardView_ = nullptr;
    KVRProgressIndicator* progress_ = nullptr;
    std::unique_ptr<KVRBoardScrollSync> scrollSync_;
    SaveServices save_;
    KVRDelegateRegistration registration_;
};
