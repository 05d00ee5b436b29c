/*
 * Wraps the board view in a scroll area and acts as the board's delegate for the dispatcher and as
 * the page view for the board contents. The constructor assembles the board view's parts from the
 * room objects. When there is a run loop, it hooks both scroll bars to a scroll sync that
 * exchanges the scroll origin in board units. It also registers with the dispatcher and the
 * contents; the destructor detaches from the contents. Pages arrive through showContent or
 * setContent, which record the document name in the draw-object manager, give the image to the
 * board view and lay it out again. Received packets, undo, redo and clear-all end in either a
 * plain repaint or a rebuild of the board view's drawings.
 */
#include "board/ui/KVRBoardContainerView.h"

#include <QFileDialog>
#include <QScrollBar>

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "board/KVRBoardContentController.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDocPacketRouting.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawingTool.h"
#include "board/KVRPageFetchWorker.h"
#include "board/ui/KVRBoradView.h"
#include "board/ui/KVRPrinting.h"
#include "board/ui/KVRProgressIndicator.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/KVRAlerts.h"
#include "platform/KVRThreadCheck.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"

KVRBoardContainerView::KVRBoardContainerView(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> runLoop,
                                             QWidget* parent)
    : QScrollArea(parent), room_(room), runLoop_(runLoop) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);

    std::weak_ptr<KVRCurrentConferenceInfo> state = room_.room.state;
    KVRBoradView::Parts parts;
    parts.tool = room_.drawingTool;
    parts.manager = room_.drawObjectManager;
    // Only a weak_ptr to the conference state is held, so once the state is gone the board refuses
    // drawing rather than keeping the state alive.
    parts.drawPermission = [state] {
        auto s = state.lock();
        return s && s->isClassDocuemntDrawPermission();
    };
    parts.clock = [] { return std::chrono::system_clock::now(); };
    if (auto fetches = room_.pageFetches) {
        std::weak_ptr<const KVRSubroomList> rooms = room_.room.rooms;
        parts.fetchImage = [fetches, rooms](const std::string& fileName, KVRPageFetchWorker::Done done) {
            auto r = rooms.lock();
            // With the subroom list gone, the fetch asks for subroom 0.
            fetches->fetch(r ? r->getSelectedSubRoomNo() : 0, fileName, std::move(done));
        };
    }
    boardView_ = new KVRBoradView(std::move(parts));
    setWidget(boardView_);
    connect(boardView_, &KVRBoradView::toolChangedByView, this, [this] {
        changedContentTool();
        emit toolChanged();
    });

    if (runLoop) {
        KVRBoardScrollSync::Hooks hooks;
        hooks.mayControl = [state] {
            auto s = state.lock();
            return s && s->isClassDocuemntCtrlPermission();
        };
        // Scroll bar values are device pixels of the zoomed board, so dividing by the factor gives
        // board units. For example, value 300 at factor 1.5 is 200. scrollTo multiplies back and
        // truncates to whole pixels.
        hooks.clipOrigin = [this] {
            const double f = boardView_->getFactor();
            return KVRPoint{horizontalScrollBar()->value() / f, verticalScrollBar()->value() / f};
        };
        hooks.send = [this](KVRPoint origin) {
            room_.drawObjectManager->putDocumentScrollData(DrawModeDocumentScroll, boardView_->getFileName(), origin);
        };
        hooks.scrollTo = [this](KVRPoint p) {
            const double f = boardView_->getFactor();
            horizontalScrollBar()->setValue(int(p.x * f));
            verticalScrollBar()->setValue(int(p.y * f));
        };
        scrollSync_ = std::make_unique<KVRBoardScrollSync>(std::move(runLoop), std::move(hooks));
        // Every value change goes to the sync, including those that scrollTo makes when a received
        // origin is applied.
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrollSync_->scrolled(); });
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrollSync_->scrolled(); });
    }
    progress_ = new KVRProgressIndicator(this);
    if (room_.dispatcher)
        registration_ = room_.dispatcher->hold(&KVRConferenceEventHandler::setDelegateBoardContainerView, this);
    if (auto contents = room_.boardContents) {
        // Without a run loop scrollSync_ stays null, and sendScrollInfo and drawByRemote check for
        // that before using it.
        contents->setPageView(this);
        // Page images come from the worker, so a slow file server never freezes the window.
        if (auto fetches = room_.pageFetches)
            contents->setBackgroundFetch(
                [fetches](int64_t subRoomNo, const std::string& fileName, KVRBoardContentController::FetchDone done) {
                    fetches->fetch(subRoomNo, fileName, std::move(done));
                });
    }
}

KVRBoardContainerView::~KVRBoardContainerView() {
    if (auto contents = room_.boardContents) {
        // The contents hold a pointer to this view and a fetch that captures the worker; both are
        // cleared so the contents stop calling into a destroyed view.
        contents->setPageView(nullptr);
        contents->setBackgroundFetch({});
    }
}

bool KVRBoardContainerView::showContent(const std::shared_ptr<KVRBoardShareFileInfo>& content) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (!content) return false;
    if (content->isWhiteboard()) {
        // A whiteboard page has no picture; the board view sizes a null image to the fixed
        // whiteboard dimensions.
        setContent(content->getFileName(), QImage());
        return true;
    }
    // The file came from the network: a broken or oversized picture is a null image here, not a crash.
    const QImage image(QString::fromStdString(content->getLocalFilePath()));
    if (image.isNull()) return false;
    // The content's size is taken from the decoded pixels before the page is laid out.
    content->setSize({double(image.width()), double(image.height())});
    setContent(content->getFileName(), image);
    return true;
}

void KVRBoardContainerView::clearContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    boardView_->clearContent();
}

void KVRBoardContainerView::repaint() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    boardView_->update();
}

void KVRBoardContainerView::setContent(const std::string& fileName, const QImage& image) {
    // The manager's current name is set first because the board view reads it back through
    // getFileName when it picks the page's drawings.
    room_.drawObjectManager->setCurrentDocFileName(fileName);
    boardView_->setPageImage(image);
    // The layout runs before the scroll reset so the bars already have the new page's ranges when
    // they go to the top-left.
    setBoardBounds();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void KVRBoardContainerView::setBoardBounds() { boardView_->calc(viewport()->size()); }

void KVRBoardContainerView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    progress_->move((width() - progress_->width()) / 2, (height() - progress_->height()) / 2);
    setBoardBounds();
}

void KVRBoardContainerView::sendScrollInfo() {
    if (scrollSync_) scrollSync_->scrolled();
}

void KVRBoardContainerView::drawByRemote(std::span<const uint8_t> docPacket) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    auto& manager = *room_.drawObjectManager;
    const std::string shown = boardView_->getFileName();
    // Counting before routing tells an appended drawing from an edit. With 12 drawings before and
    // 13 after a pen record, only a repaint is needed. With 12 before and 12 after, for example a
    // stroke piece extending an earlier drawing, the layer is rebuilt.
    const size_t before = manager.getObjectCount(shown);
    const auto scroll = KVRDocPacketRouting::drawByRemote(manager, docPacket);
    // A scroll record goes only to the sync and never repaints; without a sync it is dropped.
    if (scroll) {
        if (scrollSync_) scrollSync_->receive(*scroll);
        return;
    }
    // A drawing appended to the page shown is painted onto the cached layer; anything else that
    // touched this page (a stroke piece extending an earlier drawing, an action, a clear-all) rebuilds it.
    const auto packet = KVRDocPacket::parse(docPacket);
    // The manager has already taken the packet; only packets for the page shown reach the view,
    // and one that fails to parse is ignored here.
    if (!packet || packet->contentName != shown) return;
    // An image record starts fetches for the pictures the page names and sizes those already
    // loaded.
    if (packet->drawMode == DrawModeImage) boardView_->imageRecordArrived();
    const bool appended = manager.getObjectCount(shown) > before && !KVRDrawModes::isAction(packet->drawMode);
    if (appended)
        boardView_->update();
    else
        boardView_->drawingsChanged();
}

void KVRBoardContainerView::setZoomIndex(int64_t index) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    room_.drawingTool->setZoomIndex(index);
}

void KVRBoardContainerView::changedZoom() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    setBoardBounds();
}

void KVRBoardContainerView::clearAllData() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // Without draw permission a clear-all does nothing at all, neither locally nor sent.
    if (!boardView_->isHasDrawPermission()) return;
    room_.drawObjectManager->putClearAllData(DrawModeClearAll, boardView_->getFileName());
    boardView_->drawingsChanged();
}

void KVRBoardContainerView::changedContentTool() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    boardView_->changedTool();
    // The cursor goes on both the viewport and the board view so it is the tool's over the grey
    // margin as well as over the page.
    viewport()->setCursor(boardView_->getCuosor());
    boardView_->setCursor(boardView_->getCuosor());
}

void KVRBoardContainerView::undoContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    room_.drawObjectManager->undo();
    boardView_->drawingsChanged();
}

void KVRBoardContainerView::redoContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    room_.drawObjectManager->redo();
    boardView_->drawingsChanged();
}

// Saving and printing -------------------------------------------------------------------------------------

KVRBoardContainerView::SaveServices KVRBoardContainerView::desktopSaveServices(std::shared_ptr<KVRAlerts> alerts) {
    SaveServices s;
    s.savePath = [](QWidget* parent, const std::string& proposed) -> std::optional<std::string> {
        const QString path = QFileDialog::getSaveFileName(parent, QString(), QString::fromStdString(proposed),
                                                          QStringLiteral("PNG (*.png)"));
        // A cancelled dialog gives an empty path, which becomes no path.
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
    s.print = [alerts](const QImage& snapshot, QWidget* parent) {
        // A notice appears only when printing found no printer and alerts are present.
        if (KVRPrinting::print(snapshot, parent) == KVRPrinting::Result::NotAPrinter && alerts)
            alerts->showNotice(KVRStrings::text("IDS_PRINT_PDF_NOTHING"), KVRStrings::text("IDS_BTNNAME_OK"),
                               KVRAlerts::Informational);
    };
    s.alerts = std::move(alerts);
    return s;
}

void KVRBoardContainerView::saveContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // With the default SaveServices, saving and printing do nothing.
    if (!save_.savePath) return;
    const auto path = save_.savePath(window(), "untitled.png");
    if (!path) return;
    if (boardView_->saveContent(*path)) return;
    KVRLog("saveContent : the page could not be written to %s", path->c_str());
    if (save_.alerts)
        save_.alerts->showNotice(KVRStrings::text("IDS_DOC_PAGE_SAVE_FAIL") + "\n" + *path,
                                 KVRStrings::text("IDS_BTNNAME_OK"), KVRAlerts::Warning);
}

void KVRBoardContainerView::printContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (!save_.print) return;
    const QImage snapshot = boardView_->snapshot();
    // The snapshot is null when no page is shown or the drawing area is empty at this zoom.
    if (snapshot.isNull()) {
        KVRLog("printContent : no page is shown");
        if (save_.alerts)
            save_.alerts->showNotice(KVRStrings::text("IDS_DOC_PAGE_SAVE_FAIL"), KVRStrings::text("IDS_BTNNAME_OK"),
                                     KVRAlerts::Warning);
        return;
    }
    save_.print(snapshot, window());
}
