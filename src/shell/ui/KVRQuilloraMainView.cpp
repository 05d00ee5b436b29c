/*
 * Builds the room view's sub-views in a fixed order, places them from KVRRoomLayout::roomFrames on
 * every resize and at the end of a live resize, and forwards the dispatcher's room events to the
 * panel column, the video wall and the close-up panel. Panels come from a KVRRoomPanels factory
 * and are reached through dynamic_cast, so a plain panel is laid out but told nothing.
 * changedConferenceMode picks which of the wall, board and web page shows, and changedScreenType
 * sizes the wall. startConference starts the children before the dispatcher.
 */
#include "shell/ui/KVRQuilloraMainView.h"

#include "app/KVRConfig.h"
#include "app/KVRStrings.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/KVRAlerts.h"
#include "platform/KVRThreadCheck.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "shell/KVRRoomLayout.h"
#include "shell/KVRRoomRole.h"
#include "shell/ui/KVRMainStatusbarView.h"
#include "shell/ui/KVRRoomPanels.h"
#include "shell/ui/KVRToolbarMain.h"
#include "shell/ui/KVRWindowManagerView.h"

namespace {
void place(QWidget* view, const KVRRect& r) {
    if (view) view->setGeometry(r.x, r.y, r.width, r.height);
}
}  // namespace

// The video wall's panel follows the room's users and the conference's start and stop; an empty panel
// (none registered) follows nothing.
KVRRoomViewDelegate* KVRQuilloraMainView::videoWallDelegate() const {
    // dynamic_cast yields null for a panel that does not implement the delegate, and every caller
    // tests for that.
    return dynamic_cast<KVRRoomViewDelegate*>(clientVideoBackView_);
}

KVRRoomView* KVRQuilloraMainView::videoWallView() const { return dynamic_cast<KVRRoomView*>(clientVideoBackView_); }

KVRQuilloraMainView::KVRQuilloraMainView(KVRQuilloraMainViewParts parts, QWidget* parent)
    : KVRBasicView(parent), parts_(std::move(parts)),
      productType_(parts_.room.room.config ? parts_.room.room.config->productType() : 0),
      kind_(KVRRoomRole::kindOf(parts_.room.room.config.get())) {
    setBackground(Qt::white);
    createControls();
}

KVRQuilloraMainView::~KVRQuilloraMainView() {}

void KVRQuilloraMainView::createControls() {
    // Without a dispatcher the view registers nowhere and receives no room events.
    if (parts_.room.dispatcher)
        registration_ = parts_.room.dispatcher->hold(&KVRConferenceEventHandler::setDelegateLearningMainView, this);
    // With no panels given, a static empty factory makes them, and per the parts' comment their
    // frames stay empty; being static, it outlives the reference.
    static const KVRRoomPanels kNoPanels;
    const KVRRoomPanels& panels = parts_.panels ? *parts_.panels : kNoPanels;
    const auto& room = parts_.room;
    using Role = KVRRoomPanels::Role;
    // Made in this order, which is also their stacking: the close-up and the poll panels lie on top.
    toolbarMain_ = new KVRToolbarMain(room, parts_.soundCard, parts_.clock, this);
    toolbarMain_->setObjectName(QStringLiteral("toolbarMain"));
    mainStatusbarView_ = new KVRMainStatusbarView(room, parts_.control, this);
    mainStatusbarView_->setObjectName(QStringLiteral("mainStatusbarView"));
    windowManagerView_ = new KVRWindowManagerView(room, panels, parts_.soundCard, this);
    windowManagerView_->setObjectName(QStringLiteral("windowManagerView"));
    clientVideoBackView_ = panels.make(Role::VideoWall, this, room);
    clientVideoBackView_->setObjectName(QStringLiteral("clientVideoBackView"));
    boardBackView_ = panels.make(Role::Board, this, room);
    boardBackView_->setObjectName(QStringLiteral("boardBackView"));
    webSahreBackView_ = panels.make(Role::WebShare, this, room);
    webSahreBackView_->setObjectName(QStringLiteral("webSahreBackView"));
    _enlargeVideoViewer = panels.make(Role::CloseUp, this, room);
    _enlargeVideoViewer->setObjectName(QStringLiteral("enlargeVideoViewer"));
    // The close-up and both poll panels start hidden; setControlPosition shows a poll panel, and
    // the close-up toggles itself.
    _enlargeVideoViewer->hide();
    enqueteView_ = panels.make(Role::EnquetePanel, this, room);
    enqueteView_->setObjectName(QStringLiteral("enqueteView"));
    enqueteView_->hide();
    enqueteAckView_ = panels.make(Role::EnqueteAckPanel, this, room);
    enqueteAckView_->setObjectName(QStringLiteral("enqueteAckView"));
    enqueteAckView_->hide();
    // Until this flag is set, setControlPosition does nothing, so a resize during construction is
    // ignored.
    _initControls = true;
}

void KVRQuilloraMainView::resizeEvent(QResizeEvent*) { setControlPosition(); }

void KVRQuilloraMainView::setControlPosition() {
    if (!_initControls) return;
    // An empty result, with no layout for this product type, kind and size, leaves every view
    // where it was.
    const auto frames = KVRRoomLayout::roomFrames(productType_, kind_, {width(), height()});
    if (!frames) return;
    place(toolbarMain_, frames->toolbar);
    place(mainStatusbarView_, frames->statusbar);
    place(windowManagerView_, frames->windowManager);
    // Board, web page and close-up share one frame; only their visibility decides which one is
    // seen.
    place(boardBackView_, frames->board);
    place(webSahreBackView_, frames->board);
    place(_enlargeVideoViewer, frames->board);
    // Each child places its own controls only after receiving its frame, since the status bar's
    // layout reads its width.
    toolbarMain_->setControlPosition();
    mainStatusbarView_->setControlPosition();
    windowManagerView_->setControlPosition();
    if (frames->poll) {
        const auto& config = parts_.room.room.config;
        // A user with the poll control right gets the poll editor and everyone else the answer
        // panel; the other panel is hidden first, so only one shows.
        const bool lecturer = config && config->isHasEnqueteCtrlPermission();
        QWidget* shown = lecturer ? enqueteView_ : enqueteAckView_;
        (lecturer ? enqueteAckView_ : enqueteView_)->hide();
        place(shown, *frames->poll);
        shown->show();
    } else {
        enqueteView_->hide();
        enqueteAckView_->hide();
    }
    // Runs on every layout pass, so the wall is resized along with the view.
    changedScreenType();
}

bool KVRQuilloraMainView::startConference() {
    // The panel column, toolbar, push-to-talk label and main area mode come first, so the bars
    // show the current state before the dispatcher's events flow.
    windowManagerView_->startConference();
    toolbarMain_->startConference();
    mainStatusbarView_->pushTalkStatusChanged();
    changedConferenceMode();
    // The local video first, then everyone already in the room; later comers arrive through addUser.
    if (KVRRoomView* wall = videoWallView()) wall->startConference();
    if (auto d = parts_.room.dispatcher) d->shareCurrentContent();
    mainStatusbarView_->startConference();
    if (parts_.panels) parts_.panels->startConference();
    // From here on the server's events are handled.
    const bool started = parts_.room.dispatcher && parts_.room.dispatcher->startConference();
    return started;
}

void KVRQuilloraMainView::stopConference() {
    // The column and the wall stop before the dispatcher; the toolbar and the panels get no stop
    // call here.
    windowManagerView_->stopConference();
    if (KVRRoomView* wall = videoWallView()) wall->stopConference();
    if (auto d = parts_.room.dispatcher) d->stopConference();
}

void KVRQuilloraMainView::changedConferenceMode() {
    KVR_ASSERT_MAIN_THREAD(parts_.runLoop);
    // Without room state, the mode reads as 0.
    const int64_t mode = parts_.room.room.state ? parts_.room.room.state->getConfMode() : 0;
    // A mode that mainAreaForMode does not know leaves visibility as it was, but the status bar is
    // still updated.
    if (auto area = KVRRoomLayout::mainAreaForMode(mode)) {
        clientVideoBackView_->setVisible(area->videoWall);
        boardBackView_->setVisible(area->board);
        webSahreBackView_->setVisible(area->webShare);
        // The separate video window shows the participants while the wall does not.
        if (auto* wall = dynamic_cast<KVRVideoWallDelegate*>(clientVideoBackView_);
            wall && kind_ == KVRRoomKind::Conference)
            wall->showExrenVideoWindow(area->externVideoWindow);
        // The wall is sized only when it is part of the main area.
        if (area->videoWall) changedScreenType();
    }
    mainStatusbarView_->changedConferenceMode();
}

void KVRQuilloraMainView::changedScreenType() {
    KVR_ASSERT_MAIN_THREAD(parts_.runLoop);
    if (kind_ == KVRRoomKind::Conference && productType_ == KVRRoomLayout::kLayoutProductType) {
        const KVRSize view{width(), height()};
        // The free area right of the panel column, between the bars.
        KVRSize block{std::max(0, view.width - KVRRoomLayout::kConferenceColumnWidth),
                      std::max(0, view.height - KVRRoomLayout::kConferenceFixedHeight)};
        const auto& state = parts_.room.room.state;
        // The resource may replace the default block for the class screen type, and an empty
        // optional keeps the free area. For example, if the column were 300 and the fixed height
        // 100, a 1200x800 view would give 900x700; std::max keeps a small view at 0.
        if (screenVideoResource_ && state)
            if (auto b = screenVideoResource_(state->getClassScreenType())) block = *b;
        place(clientVideoBackView_, KVRRoomLayout::videoWallFrame(view, block));
        if (KVRRoomViewDelegate* wall = videoWallDelegate()) wall->changedScreenType();
    } else {
        // The seminar layout has no video wall: the seminar video is in the panel column.
        clientVideoBackView_->hide();
    }
    toolbarMain_->changedConferenceMode();
}

void KVRQuilloraMainView::addUser(const std::string& userID) {
    KVR_ASSERT_MAIN_THREAD(parts_.runLoop);
    const auto& users = parts_.room.room.users;
    // A user not in the room's list, or with no list at all, is not forwarded; a warning notice
    // naming the ID is shown instead.
    if (users && users->getAtByID(userID)) {
        windowManagerView_->addUser(userID);
        if (KVRRoomViewDelegate* wall = videoWallDelegate()) wall->addUser(userID);
        return;
    }
    // Raised inside the dispatcher's tick: a notice that does not wait, so later events still run.
    const std::string message = KVRStrings::text("IDS_ERR_PROXY_USER") + "(" + userID + ")";
    // When the composition supplied no alerts, a headless alerts object shows the notice.
    if (parts_.alerts)
        parts_.alerts->showNotice(message, KVRStrings::text("IDS_OK"), KVRAlerts::Warning);
    else
        KVRHeadlessAlerts().showNotice(message, KVRStrings::text("IDS_OK"), KVRAlerts::Warning);
}

void KVRQuilloraMainView::removeAtUser(const std::string& userID) {
    KVR_ASSERT_MAIN_THREAD(parts_.runLoop);
    // Removal is forwarded without checking the list, so unknown IDs reach both views.
    windowManagerView_->removeAtUser(userID);
    if (KVRRoomViewDelegate* wall = videoWallDelegate()) wall->removeAtUser(userID);
}

// The close-up panel toggles itself; an empty panel (none registered) never runs.
void KVRQuilloraMainView::enlargeVideo(const std::optional<std::string>& userID,
                                       const std::optional<std::string>& alias) {
    // The mode is applied again after the close-up toggles, even when no close-up panel answers.
    if (auto* closeUp = dynamic_cast<KVRRoomViewDelegate*>(_enlargeVideoViewer)) closeUp->enlargeVideo(userID, alias);
    changedConferenceMode();
}

bool KVRQuilloraMainView::isRunningEnlargeVideo(const std::string& userID) {
    auto* closeUp = dynamic_cast<KVRRoomViewDelegate*>(_enlargeVideoViewer);
    // False when the close-up panel does not implement the delegate.
    return closeUp && closeUp->isRunningEnlargeVideo(userID);
}
