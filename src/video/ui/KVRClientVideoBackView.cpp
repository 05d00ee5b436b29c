/*
 * Runs the video wall panel: one tile view per wall tile, laid out for the room's screen type,
 * plus, outside seminar rooms, a separate video window that finds tiles by user. Room events
 * (addUser, removeAtUser, changedScreenType) change the wall first and then repaint only the tile
 * views they touched. startConference starts local video, then remote video, then the refresh
 * timer; each refresh() takes the wall's new pictures, hands them to pop-ups and the close-up, and
 * repaints tiles whose picture or meter changed. Menu entries go through menuAction, which lets
 * the wall act and then runs any follow-up dialog or window.
 */
#include "video/KVRWallProbe.h"
#include "video/ui/KVRClientVideoBackView.h"

#include <QMenu>
#include <algorithm>

#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "audio/KVRSoundCardDevice.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/KVRAlerts.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "shell/KVRRoomRole.h"
#include "video/KVRScreenVideoResource.h"
#include "video/ui/KVRCameraSettingController.h"
#include "video/ui/KVRClientVdieoView.h"
#include "video/ui/KVRExternVideoController.h"
#include "video/ui/KVRPopupVideoController.h"
#include "video/ui/KVRRemoteDrviceInfoController.h"

// The tile views are children of this panel, so Qt deletes them with it. The click handler reads
// the tile's user when the click happens, so the menu is for whoever sits in that tile at that
// moment.
KVRClientVideoBackView::KVRClientVideoBackView(const KVRRoomObjects& room, std::shared_ptr<KVRVideoWall> wall,
                                               std::unique_ptr<KVRVideoWallHost> host,
                                               KVRVideoWallPanelServices services, QWidget* parent)
    : KVRBasicView(parent), room_(room), services_(std::move(services)), host_(std::move(host)),
      wall_(std::move(wall)) {
    setBackground(Qt::black);
    for (int i = 0; i < KVRVideoWall::kTileCount; ++i) {
        auto* view = new KVRClientVdieoView(wall_->tile(i), this);
        view->setObjectName(QStringLiteral("clientVdieoView%1").arg(i));
        views_[static_cast<size_t>(i)] = view;
        connect(view, &KVRClientVdieoView::userMenuRequested, this, [this, view](const QPoint& windowPos) {
            showUserMenu(view->tile().userID(), KVRPoint{double(windowPos.x()), double(windowPos.y())});
        });
    }
    // Seminar rooms get no separate video window; every method that uses _externVideoController
    // checks it for null first.
    if (!isSeminar()) {
        _externVideoController = new KVRExternVideoController(
            [this](const std::string& userID) -> const KVRVideoTile* {
                // The lookup runs on every call, so a user without a tile gets null rather than a
                // stale tile.
                const int index = wall_->clientVideoView(userID);
                return index >= 0 ? &wall_->tile(index) : nullptr;
            },
            this);
        connect(_externVideoController, &KVRExternVideoController::userMenuRequested, this,
                [this](const std::string& userID, const QPoint& windowPos) {
                    showUserMenuFromExVideo(userID, KVRPoint{double(windowPos.x()), double(windowPos.y())});
                });
    }
    // registration_ keeps what hold returns for as long as the panel lives; without a dispatcher
    // the panel is not registered.
    if (room_.dispatcher)
        registration_ = room_.dispatcher->hold(&KVRConferenceEventHandler::setDelegateClientVideoBackView, this);
    refreshTimer_.setInterval(kRefreshMilliseconds);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { refresh(); });
    // Lays out the tiles once from the panel's current size; while that size is zero,
    // changedScreenType keeps the scale at 1.0.
    changedScreenType();
}

// The timer stops first so that no refresh pass runs during teardown, and the dispatcher's sinks
// are cleared before the wall's tiles stop.
KVRClientVideoBackView::~KVRClientVideoBackView() {
    refreshTimer_.stop();
    if (auto d = room_.dispatcher) {
        d->setRemoteVideoSink(nullptr);
        d->setRemoteAudioSink(nullptr);
    }
    // Tiles stop while the views still exist and before the host goes.
    wall_->stopAll();
}

bool KVRClientVideoBackView::isSeminar() const {
    return KVRRoomRole::kindOf(room_.room.config.get()) == KVRRoomKind::Seminar;
}

// Users who were already alive in a tile before the start are added to the separate window here.
// This method always returns true.
bool KVRClientVideoBackView::startConference() {
    wall_->startLocalVideo();
    wall_->startRemoteVideo();
    for (int i = 0; i < KVRVideoWall::kTileCount; ++i)
        if (wall_->tile(i).isAlive()) addToExternVideo(wall_->tile(i).userID());
    refreshTimer_.start();
    return true;
}

// The timer stops before the pop-ups do, so a refresh cannot feed a pop-up that is being stopped.
// The final update repaints every tile after the wall has stopped.
void KVRClientVideoBackView::stopConference() {
    refreshTimer_.stop();
    for (int i = 0; i < KVRVideoWall::kTileCount; ++i) stopPopup(i);
    if (_externVideoController) {
        for (int i = 0; i < KVRVideoWall::kTileCount; ++i)
            _externVideoController->removeAtUser(wall_->tile(i).userID());
        _externVideoController->hide();
    }
    wall_->stopAll();
    for (auto* view : views_) view->update();
}

void KVRClientVideoBackView::addToExternVideo(const std::string& userID) {
    if (!_externVideoController || userID.empty()) return;
    // If the room list or the room state is missing, the user counts as neither owner nor chair.
    const bool owner = room_.room.rooms && room_.room.rooms->isOwner(userID);
    const bool chair = room_.room.state && room_.room.state->getAdminID() == userID;
    _externVideoController->addUser(userID, owner, chair);
}

void KVRClientVideoBackView::showExrenVideoWindow(bool show) {
    if (!_externVideoController) return;
    // The room view's area on the screen: without room beside the main window, the window goes to its right
    // edge, where the room leaves the board room for it.
    const QWidget* area = parentWidget() ? parentWidget() : this;
    // The area's top-left corner in screen coordinates; together with its size it gives the
    // rectangle the window is placed against.
    const QPoint origin = area->mapToGlobal(QPoint(0, 0));
    _externVideoController->showWindow(show, KVRRect{origin.x(), origin.y(), area->width(), area->height()});
}

void KVRClientVideoBackView::toggleExternVideoWindow() {
    // A hidden window is shown and a shown one is hidden.
    if (_externVideoController) showExrenVideoWindow(_externVideoController->isHidden());
}

void KVRClientVideoBackView::changedAdmin() {
    if (!_externVideoController) return;
    // If an object is missing, its ID is passed as an empty string.
    const std::string chair = room_.room.state ? room_.room.state->getAdminID() : std::string();
    const std::string owner = room_.room.rooms ? room_.room.rooms->getOwnerID() : std::string();
    _externVideoController->changedAdmin(chair, owner);
}

void KVRClientVideoBackView::addUser(const std::string& userID) {
    // The name falls back to the user ID when there is no user list or no alias.
    const auto alias = room_.room.users ? room_.room.users->getAlias(userID) : std::nullopt;
    // Comparing the tile index before and after the change means a tile is repainted only when the
    // user is new to it or moved to it. A user already in tile 2 gives 2 and 2, so nothing is
    // repainted, but the separate window is still told.
    const int before = wall_->clientVideoView(userID);
    wall_->addUser(userID, alias.value_or(userID));
    const int index = wall_->clientVideoView(userID);
    if (index >= 0 && index != before) tileView(index)->update();
    if (index >= 0) addToExternVideo(userID);
}

void KVRClientVideoBackView::removeAtUser(const std::string& userID) {
    // The index is looked up before the wall forgets the user, so the tile that becomes free can
    // still be repainted afterwards.
    const int index = wall_->clientVideoView(userID);
    if (index >= 0) stopPopup(index);
    if (_externVideoController) _externVideoController->removeAtUser(userID);
    wall_->removeAtUser(userID);
    if (index >= 0) tileView(index)->update();
}

namespace {
// Each field is truncated toward zero. At 0.75, {100, 50, 321, 240} becomes {75, 37, 240, 180}.
KVRRect scaled(const KVRRect& r, double by) {
    return {static_cast<int>(r.x * by), static_cast<int>(r.y * by), static_cast<int>(r.width * by),
            static_cast<int>(r.height * by)};
}
}  // namespace

void KVRClientVideoBackView::changedScreenType() {
    auto placements = wall_->changedScreenType();
    // A room view too small for the screen type's block gives the wall less room: every tile shrinks
    // alike, so none is cut off at the edge.
    const int64_t type = room_.room.state ? room_.room.state->getClassScreenType() : 0;
    // The seven-seat room sits its tiles around a meeting table.
    if (type == 7)
        setBackgroundImage(QStringLiteral("conf_room"));
    else
        resetBackgroundImage();
    // The screen type's block is the full size the layout was made for.
    const KVRSize block = KVRScreenVideoResource::getVideoBlock(type);
    double scale = 1.0;
    if (block.width > 0 && block.height > 0 && width() > 0 && height() > 0)
        scale = std::min({1.0, double(width()) / block.width, double(height()) / block.height});
    if (scale < 1.0)
        for (auto& p : placements) {
            p.frame = scaled(p.frame, scale);
            p.picture = scaled(p.picture, scale);
            p.name = scaled(p.name, scale);
            p.meter = scaled(p.meter, scale);
        }
    for (int i = 0; i < KVRVideoWall::kTileCount; ++i) {
        const KVRTilePlacement& p = placements[static_cast<size_t>(i)];
        KVRClientVdieoView* view = tileView(i);
        // Hidden tiles keep decoding; they are only not shown.
        view->setGeometry(p.frame.x, p.frame.y, p.frame.width, p.frame.height);
        view->setPlacement(p);
        // A tile is shown only when its placement says so and scaling has left it with some width
        // and height.
        view->setVisible(p.visible && p.frame.width > 0 && p.frame.height > 0);
    }
}

void KVRClientVideoBackView::restartLocalCamera() { wall_->restartLocalCamera(); }

int KVRClientVideoBackView::refresh() {
    KVRWallProbe::refreshPass();
    int repainted = 0;
    // dirty marks, by tile index, each tile that received a new picture in this pass.
    std::array<bool, KVRVideoWall::kTileCount> dirty{};
    for (int index : wall_->takeNewPictures()) {
        dirty[static_cast<size_t>(index)] = true;
        feedMirrors(index);  // hidden tiles too: a pop-up or close-up shows them
    }
    for (int i = 0; i < KVRVideoWall::kTileCount; ++i) {
        KVRClientVdieoView* view = tileView(i);
        const KVRVideoTile& tile = wall_->tile(i);
        // A tile that is not alive counts as meter 0, so a tile that painted a non-zero meter
        // before its user left repaints once.
        const int meter = tile.isAlive() ? tile.meter() : 0;
        if (_externVideoController && tile.isAlive())
            _externVideoController->refresh(tile.userID(), dirty[static_cast<size_t>(i)]);
        // A tile that painted meter 3 and still has 3, with no new picture, is skipped. A new
        // picture or any change in the meter repaints it.
        if (!dirty[static_cast<size_t>(i)] && view->paintedMeter() == meter) continue;
        if (view->isHidden()) continue;  // a hidden tile keeps decoding; it shows when its type does
        view->update();
        ++repainted;
    }
    return repainted;
}

// Every resize computes the layout again, scale included.
void KVRClientVideoBackView::resizeEvent(QResizeEvent*) { changedScreenType(); }

// Menus -------------------------------------------------------------------------------------------------

std::unique_ptr<QMenu> KVRClientVideoBackView::makeUserMenu(const std::string& userID) {
    // With no menu data there is no menu: makeUserMenu returns null, and popupUserMenu then shows
    // nothing.
    const auto data = wall_->userMenu(userID);
    if (!data) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(data->local ? QStringLiteral("localUserMenu") : QStringLiteral("remoteUserMenu"));
    for (const KVRUserMenuItem& item : data->items) {
        QAction* action = menu->addAction(QString::fromStdString(KVRStrings::text(item.title)));
        action->setData(item.tag);
        action->setEnabled(item.enabled);
        // Every entry that can carry a tick is checkable, so an unticked one still reads as a switch.
        const bool switchable = data->local && (item.tag == 2 || item.tag == 3 || item.tag == 4);
        // An entry is checkable when it can carry a tick on the local menu or when it is ticked
        // now.
        action->setCheckable(switchable || item.ticked);
        action->setChecked(item.ticked);
        // The menu may outlive its user's tile; the action asks the wall again when chosen.
        connect(action, &QAction::triggered, this, [this, userID, tag = item.tag] { menuAction(userID, tag); });
        if (item.separatorAfter) menu->addSeparator();
    }
    return menu;
}

void KVRClientVideoBackView::showUserMenu(const std::string& userID, KVRPoint point) {
    popupUserMenu(userID, window(), point);
}

void KVRClientVideoBackView::showUserMenuFromExVideo(const std::string& userID, KVRPoint point) {
    // Menus from the separate window are placed relative to that window, not the main one.
    if (_externVideoController) popupUserMenu(userID, _externVideoController, point);
}

void KVRClientVideoBackView::popupUserMenu(const std::string& userID, QWidget* window, KVRPoint point) {
    auto menu = makeUserMenu(userID);
    if (!menu) return;
    // Ownership passes to Qt: WA_DeleteOnClose deletes the menu when it closes, and until then its
    // parent is this panel.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    // The point is truncated to whole pixels and mapped from the given window to the screen.
    const QPoint inWindow(static_cast<int>(point.x), static_cast<int>(point.y));
    shown->popup(window->mapToGlobal(inWindow));
}

void KVRClientVideoBackView::menuAction(const std::string& userID, int tag) {
    using enum KVRUserMenuFollowUp;
    // The wall carries out the entry itself and returns what this panel still has to do.
    switch (wall_->menuAction(userID, tag)) {
        case None: break;
        case CameraSetting: cameraSetting(); break;
        case LearningStatus:
            // The portal's page, as the seminar status bar opens it.
            if (room_.dispatcher) room_.dispatcher->showLLStudyInfo(0);
            break;
        case Popup: showPopupVideo(userID); break;
        case ClearDeviceCheck:
            if (services_.soundCard) services_.soundCard->setNotShowDeviceSetting(false);
            break;
        case MessageSend:
            if (room_.dispatcher) room_.dispatcher->sendMessage(userID);
            break;
        case RemoteDeviceControl: remoteDeviceControl(userID); break;
        case KickoutConfirm: confirmKickout(userID); break;
    }
    // Ticks and the pause show on the tiles at once.
    for (auto* view : views_) view->update();
}

void KVRClientVideoBackView::confirmKickout(const std::string& userID) {
    if (!services_.alerts) return;
    std::string message = KVRStrings::text("IDS_KICK_OUT_MSG");
    const int index = wall_->clientVideoView(userID);
    // Without a tile, the question names the user ID instead of the alias.
    const std::string alias = index >= 0 ? wall_->tile(index).alias() : userID;
    // Only the first "%@" is replaced.
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, alias);
    const int answer = services_.alerts->showAlert(message, {KVRStrings::text("IDS_YES"), KVRStrings::text("IDS_NO")},
                                                   KVRAlerts::Warning);
    // Answer 0 is the first button, the yes button; any other answer, or a missing alerts service,
    // leaves the user in the room.
    if (answer == 0) wall_->kickout(userID);
}

void KVRClientVideoBackView::cameraSetting() {
    if (!services_.camera) return;
    // The dialog lives on the stack, so start() has to finish before this method returns; a true
    // result restarts the local camera.
    KVRCameraSettingController dialog(services_.camera, this);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.start()) restartLocalCamera();
}

// Pop-up and close-up --------------------------------------------------------------------------------------

void KVRClientVideoBackView::setDelegateEnlargeVideoView(const std::string& userID, KVREnlargeVideoViewDelegate* view) {
    // A null view also clears the user ID, so feedMirrors stops sending pictures to the close-up.
    enlargeUserID_ = view ? userID : std::string();
    enlargeView_ = view;
    // The picture the tile holds shows at once, not with the next key frame.
    if (const int index = wall_->clientVideoView(userID); index >= 0 && view) feedMirrors(index);
}

// Pop-ups are made lazily, one per tile index, and then kept as children of the panel. The stopped
// handler clears the flag of the tile at that index, whoever is in it by then.
KVRPopupVideoController* KVRClientVideoBackView::makePopup(int index) {
    auto& popup = popups_[static_cast<size_t>(index)];
    if (popup) return popup;
    popup = new KVRPopupVideoController(this);
    connect(popup, &KVRPopupVideoController::stopped, this,
            [this, index] { wall_->tile(index).setPopupRunning(false); });
    return popup;
}

void KVRClientVideoBackView::stopPopup(int index) {
    if (auto* popup = popups_[static_cast<size_t>(index)]) popup->stop();
}

void KVRClientVideoBackView::showPopupVideo(const std::string& userID) {
    const int index = wall_->clientVideoView(userID);
    if (index < 0) return;
    KVRPopupVideoController* popup = makePopup(index);
    // Choosing the pop-up again for the same user closes it. A pop-up running at this index for a
    // different user is started again for this user.
    if (popup->isRunning() && popup->userID() == userID) {
        popup->stop();
        return;
    }
    popup->start(userID, wall_->tile(index).alias());
    wall_->tile(index).setPopupRunning(true);
    feedMirrors(index);
}

void KVRClientVideoBackView::toggleFullVideo(const std::string& userID) {
    const int index = wall_->clientVideoView(userID);
    if (index < 0) return;
    KVRPopupVideoController* popup = makePopup(index);
    // Any running pop-up at this index is stopped, windowed or full screen and whoever it shows;
    // only a stopped one starts full screen.
    if (popup->isRunning()) {
        popup->stop();
        return;
    }
    popup->startFullScreen(userID, wall_->tile(index).alias());
    wall_->tile(index).setPopupRunning(true);
    feedMirrors(index);
}

void KVRClientVideoBackView::feedMirrors(int index) {
    const KVRVideoTile& tile = wall_->tile(index);
    KVRPopupVideoController* popup = popups_[static_cast<size_t>(index)];
    const bool toPopup = popup && popup->isRunning();
    const bool toCloseUp = enlargeView_ && !enlargeUserID_.empty() && tile.userID() == enlargeUserID_;
    // Nothing is copied unless a pop-up or the close-up needs this tile.
    if (!toPopup && !toCloseUp) return;
    QImage copy;
    tile.readPicture([&](const KVRTilePicture& pic) {
        if (pic.isNull()) return;
        // The tile's pixels are read as 4 bytes per pixel with no row padding. copy() gives the
        // image its own buffer, so it does not depend on the tile's data after readPicture
        // returns.
        copy = QImage(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.width, pic.height, pic.width * 4,
                      QImage::Format_RGB32)
                   .copy();
    });
    if (copy.isNull()) return;
    if (toPopup) popup->showImage(copy);
    if (toCloseUp) {
        // rgb owns these bytes only until this method returns, so the close-up has to copy
        // anything it keeps.
        const QImage rgb = copy.convertToFormat(QImage::Format_RGB888);
        enlargeView_->showImage(
            KVRVideoImage{rgb.constBits(), rgb.width(), rgb.height(), static_cast<int>(rgb.bytesPerLine())});
    }
}

// Remote device control ------------------------------------------------------------------------------------

void KVRClientVideoBackView::remoteDeviceControl(const std::string& userID) {
    if (!_remoteDrviceInfoController) {
        // The controller holds only a weak reference to the dispatcher, so it does not keep the
        // dispatcher alive; once the dispatcher is gone, sending returns false.
        std::weak_ptr<KVRConferenceEventHandler> dispatcher = room_.dispatcher;
        auto send = [dispatcher](const std::string& user, KVRClientCommandCode command, const std::string& text) {
            auto d = dispatcher.lock();
            return d && d->sendClientCommand(user, command, text);
        };
        // The window is made once and reused for every later user.
        _remoteDrviceInfoController = new KVRRemoteDrviceInfoController(std::move(send), this);
    }
    _remoteDrviceInfoController->start(userID);
    _remoteDrviceInfoController->show();
    _remoteDrviceInfoController->raise();
}

// Device information that arrives before the window has ever been made is dropped.
void KVRClientVideoBackView::receivedDeviceInfo(const std::string& senderID, const std::string& data) {
    if (_remoteDrviceInfoController) _remoteDrviceInfoController->putReceivedDeviceInfo(senderID, data);
}

void KVRClientVideoBackView::receivedDeviceChangeInfo(const std::string& senderID, const std::string& data) {
    if (_remoteDrviceInfoController) _remoteDrviceInfoController->putReceivedDeviceChangeInfo(senderID, data);
}
