#include "board/ui/KVRBoardContainerView.h"

#include <QScrollBar>

#include "board/KVRDocPacket.h"
#include "board/KVRDocPacketRouting.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawingTool.h"
#include "board/ui/KVRBoradView.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRCurrentConferenceInfo.h"
#include "platform/KVRThreadCheck.h"

namespace {
// The page every room has; shown until a content is chosen.
const std::string kFirstWhiteboard = "whiteboard_Page 001";
}  // namespace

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
    parts.drawPermission = [state] {
        auto s = state.lock();
        return s && s->isClassDocuemntDrawPermission();
    };
    parts.clock = [] { return std::chrono::system_clock::now(); };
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
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrollSync_->scrolled(); });
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrollSync_->scrolled(); });
    }
    if (room_.dispatcher) room_.dispatcher->setDelegateBoardContainerView(this);
}

KVRBoardContainerView::~KVRBoardContainerView() {
    if (room_.dispatcher) room_.dispatcher->setDelegateBoardContainerView(nullptr);
}

void KVRBoardContainerView::setContent(const std::string& fileName, const QImage& image) {
    room_.drawObjectManager->setCurrentDocFileName(fileName);
    boardView_->setPageImage(image);
    setBoardBounds();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void KVRBoardContainerView::setBoardBounds() { boardView_->calc(viewport()->size()); }

void KVRBoardContainerView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    setBoardBounds();
}

void KVRBoardContainerView::sendScrollInfo() {
    if (scrollSync_) scrollSync_->scrolled();
}

void KVRBoardContainerView::drawByRemote(std::span<const uint8_t> docPacket) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    auto& manager = *room_.drawObjectManager;
    const std::string shown = boardView_->getFileName();
    const size_t before = manager.getObjectCount(shown);
    const auto scroll = KVRDocPacketRouting::drawByRemote(manager, docPacket);
    if (scroll) {
        if (scrollSync_) scrollSync_->receive(*scroll);
        return;
    }
    // A drawing appended to the page shown is painted onto the cached layer; anything else that
    // touched this page (a stroke piece extending an earlier drawing, an action, a clear-all) rebuilds it.
    const auto packet = KVRDocPacket::parse(docPacket);
    if (!packet || packet->contentName != shown) return;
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

// Until the contents of the room are kept, the room's first whiteboard page is what everyone shows.
void KVRBoardContainerView::shareCurrentContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    const std::string current = room_.drawObjectManager->currntDocFileName();
    if (!boardView_->hasContent()) setContent(current.empty() ? kFirstWhiteboard : current, QImage());
}

void KVRBoardContainerView::clearAllData() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (!boardView_->isHasDrawPermission()) return;
    room_.drawObjectManager->putClearAllData(DrawModeClearAll, boardView_->getFileName());
    boardView_->drawingsChanged();
}

void KVRBoardContainerView::changedContentTool() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    boardView_->changedTool();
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
