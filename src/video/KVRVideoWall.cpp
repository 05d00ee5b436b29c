/*
 * Keeps the video wall on the main thread and routes relay video and voice to the right tile. The
 * constructor makes one tile per place and an empty route map. Users go to free tiles chosen by
 * idleClientVideoView, and every start or stop rebuilds the immutable user-to-tile map that the
 * relay entry points copy under routesMutex_. A stop is split into requestStop, a republish and
 * finishStop, so the relay thread loses the route before the tile's thread is joined. Layout, the
 * close-up (conference mode bits through the host) and the user menus are built from room state on
 * each call, and menuAction checks the menu again before acting.
 */
#include "video/KVRVideoWall.h"

#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "app/KVRUserType.h"
#include "relay/KVRRelayPacket.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "shell/KVRRoomRole.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"

namespace {
// Gives an empty string when there is no config or the key has no value. For "UID" this leaves the
// local user ID empty, and startLocalVideo then refuses.
std::string configText(const KVRRoomState& room, const char* key) {
    return room.config ? room.config->stringValue(key).value_or("") : std::string();
}
}  // namespace

KVRVideoWall::KVRVideoWall(KVRRoomState room, KVRVideoTileDevices devices, KVRVideoWallHost* host)
    : room_(std::move(room)), devices_(std::move(devices)), host_(host), localUserID_(configText(room_, "UID")) {
    tiles_.reserve(kTileCount);
    // Each tile gets its own copy of devices_. Tiles are held by shared_ptr so that a route map
    // copied by the relay thread keeps a tile alive while a payload is being handed to it.
    for (int i = 0; i < kTileCount; ++i) tiles_.push_back(std::make_shared<KVRVideoTile>(i, devices_));
    // The map starts out empty rather than null, so routes() never returns null and the relay
    // entry points dereference it without a check.
    routes_ = std::make_shared<const Routes>();
}

// Joins every showing tile's thread while the tiles and routes still exist.
KVRVideoWall::~KVRVideoWall() { stopAll(); }

std::string KVRVideoWall::localUserID() const { return localUserID_; }

bool KVRVideoWall::isLayoutProduct() const { return room_.config && room_.config->productType() == kLayoutProductType; }

bool KVRVideoWall::isSeminar() const { return KVRRoomRole::kindOf(room_.config.get()) == KVRRoomKind::Seminar; }

bool KVRVideoWall::isMonitor(const std::string& userID) const {
    // The local user's monitor status comes from room state, and anyone else's from the user
    // list's type. Without that source the user is not a monitor.
    if (userID == localUserID_) return room_.state ? room_.state->isClassMonitor() : false;
    return room_.users && KVRUserTypes::isMonitor(room_.users->getUserType(userID));
}

std::optional<std::string> KVRVideoWall::aliasOf(const std::string& userID) const {
    // A user on a tile gets the tile's alias, then the user list's alias, then nullopt when
    // neither is available.
    const int index = clientVideoView(userID);
    if (index >= 0) return tiles_[static_cast<size_t>(index)]->alias();
    if (room_.users) return room_.users->getAlias(userID);
    return std::nullopt;
}

// Tiles and users ---------------------------------------------------------------------------------------

int KVRVideoWall::clientVideoView(const std::string& userID) const {
    // An empty ID never names a tile, just as publishRoutes skips tiles with an empty user.
    if (userID.empty()) return -1;
    for (int i = 0; i < kTileCount; ++i)
        if (tiles_[static_cast<size_t>(i)]->userID() == userID) return i;
    return -1;
}

int KVRVideoWall::idleClientVideoView(const std::string& userID) const {
    // Tile 0 is kept for the sub-room's owner (the lecturer); nobody moves up when someone leaves.
    const bool owner = room_.rooms && room_.rooms->isOwner(userID);
    // Example: a non-owner, with tiles 1 and 2 alive and 3 free, gets tile 3. An owner gets tile 0
    // when it is free. The result is -1 when every candidate is alive.
    for (int i = owner ? 0 : 1; i < kTileCount; ++i)
        if (!tiles_[static_cast<size_t>(i)]->isAlive()) return i;
    return -1;
}

bool KVRVideoWall::startTile(int index, bool local, const std::string& userID, const std::string& alias) {
    const bool ok = tiles_[static_cast<size_t>(index)]->start(local, userID, alias);
    // Routes are published even when start returns false, because a failed camera or voice still
    // leaves the tile showing its user.
    publishRoutes();
    return ok;
}

void KVRVideoWall::stopTile(int index) {
    auto& t = *tiles_[static_cast<size_t>(index)];
    const std::string user = t.userID();
    // A running close-up of this user is toggled off first, while the tile still holds the user
    // and the alias.
    if (host_ && !user.empty() && host_->isRunningEnlargeVideo(user)) host_->enlargeVideo(user, t.alias());
    // The map goes first: the relay thread stops pushing, and a push already under way finds the tile free.
    t.requestStop();
    publishRoutes();
    t.finishStop();
}

void KVRVideoWall::publishRoutes() {
    auto routes = std::make_shared<Routes>();
    for (const auto& t : tiles_) {
        const std::string user = t->userID();
        if (!user.empty()) routes->emplace(user, t);
    }
    std::shared_ptr<const Routes> published(std::move(routes));
    // published is declared before lock, so the lock is released first. The old map, and any tile
    // it alone kept alive, is then freed outside the lock unless a relay call still holds it.
    std::lock_guard lock(routesMutex_);
    routes_.swap(published);  // the old map goes after the lock, with its last reader
}

std::shared_ptr<const KVRVideoWall::Routes> KVRVideoWall::routes() const {
    // The copy keeps the caller's map valid even if the main thread publishes a new one during the
    // call.
    std::lock_guard lock(routesMutex_);
    return routes_;
}

bool KVRVideoWall::startLocalVideo() {
    // Only the layout product shows tiles. A seminar and a monitor succeed without a tile. An
    // existing local tile, an empty local ID or no free tile gives false.
    if (!isLayoutProduct()) return false;
    if (isSeminar()) return true;
    if (room_.state && room_.state->isClassMonitor()) return true;  // a monitor watches without a tile
    if (localUserID_.empty() || clientVideoView(localUserID_) >= 0) return false;
    const int index = idleClientVideoView(localUserID_);
    if (index < 0) return false;
    return startTile(index, true, localUserID_, configText(room_, "ALS"));
}

void KVRVideoWall::startRemoteVideo() {
    // A seminar wall shows no remote tiles. addUser skips the local user, monitors and users
    // already placed.
    if (!isLayoutProduct() || isSeminar() || !room_.users) return;
    for (const auto& user : room_.users->arrUserList())
        if (user) addUser(user->userID(), user->alias());
}

bool KVRVideoWall::addUser(const std::string& userID, const std::string& alias) {
    if (isSeminar() || userID.empty() || isMonitor(userID)) return false;
    // The local user has the local tile (or none, when the camera tile could not start): never a
    // remote one that would play their own voice back.
    if (userID == localUserID_) return false;
    // A user already on a tile counts as success and the tile is not restarted.
    if (clientVideoView(userID) >= 0) return true;
    const int index = idleClientVideoView(userID);
    if (index < 0) {
        KVRLog("Video wall: no free tile for %s", userID.c_str());
        return false;
    }
    return startTile(index, false, userID, alias);
}

void KVRVideoWall::removeAtUser(const std::string& userID) {
    if (isSeminar()) return;
    // The close-up ends first, while aliasOf can still find the user's tile.
    closeEnlargeVideo(userID);
    const int index = clientVideoView(userID);
    if (index >= 0) stopTile(index);
}

void KVRVideoWall::stopAll() {
    // Every tile is signalled before any is joined, so their threads wind down together. One
    // publish then removes all routes, and only tiles that showed a user are joined. For example,
    // with three users shown there are three finishStop calls.
    std::vector<size_t> stopping;
    for (size_t i = 0; i < tiles_.size(); ++i)
        if (tiles_[i]->requestStop()) stopping.push_back(i);
    publishRoutes();
    for (size_t i : stopping) tiles_[i]->finishStop();
}

bool KVRVideoWall::restartLocalCamera() {
    const int index = clientVideoView(localUserID_);
    return index >= 0 && tiles_[static_cast<size_t>(index)]->restartCamera();
}

// Relay entry points --------------------------------------------------------------------------------------

void KVRVideoWall::receivedVideoPayload(const std::string& userID, std::span<const uint8_t> payload) {
    if (userID == localUserID_) {
        // The relay echoes the local user's own streams. They are counted and dropped before any
        // map lookup.
        ++echoesDropped_;
        return;
    }
    // The held copy keeps the map and tile alive through the call. The tile itself drops the
    // payload if it has changed hands meanwhile.
    const auto routes = this->routes();
    if (auto it = routes->find(userID); it != routes->end()) it->second->receivedVideoPayload(userID, payload);
}

void KVRVideoWall::receivedAudioPayload(const std::string& userID, std::span<const uint8_t> payload) {
    if (userID == localUserID_) {
        ++echoesDropped_;
        return;
    }
    const auto routes = this->routes();
    if (auto it = routes->find(userID); it != routes->end()) it->second->receivedAudioPayload(userID, payload);
}

bool KVRVideoWall::receivedAudioData(std::span<const uint8_t> datagram) {
    // A datagram that fails to decode, the local echo, and a user without a route all give false.
    // Only a handoff to a tile gives true.
    auto decoded = KVRRelayPacket::decode(datagram);
    if (!decoded) return false;
    const std::string& user = decoded->header.userID;
    if (user == localUserID_) {
        ++echoesDropped_;
        return false;
    }
    const auto routes = this->routes();
    auto it = routes->find(user);
    if (it == routes->end()) return false;
    it->second->receivedAudioPayload(user, decoded->payload);
    return true;
}

// Layout -------------------------------------------------------------------------------------------------

std::array<KVRTilePlacement, KVRVideoWall::kTileCount> KVRVideoWall::changedScreenType() const {
    // Without room state, screen type 0 is used. The tile rects inside a frame derive from its
    // size and the seminar flag. Example: with visibleTiles 4, tiles 0 to 3 are visible and the
    // rest are laid out but hidden.
    const int64_t type = room_.state ? room_.state->getClassScreenType() : 0;
    const bool seminar = isSeminar();
    const int visible = KVRScreenVideoResource::visibleTiles(type);
    std::array<KVRTilePlacement, kTileCount> out;
    for (int i = 0; i < kTileCount; ++i) {
        KVRTilePlacement& p = out[static_cast<size_t>(i)];
        p.frame = KVRScreenVideoResource::getVideoRect(type, i);
        p.visible = i < visible;
        const KVRSize size{p.frame.width, p.frame.height};
        p.picture = KVRScreenVideoResource::getVideoViewRect(size, seminar);
        p.name = KVRScreenVideoResource::nameRect(size, seminar);
        p.meter = KVRScreenVideoResource::meterRect(size, seminar);
    }
    return out;
}

bool KVRVideoWall::showsRoomBackground() const {
    return room_.state && KVRScreenVideoResource::hasRoomBackground(room_.state->getClassScreenType());
}

std::vector<int> KVRVideoWall::takeNewPictures() {
    // takeNewPicture clears the tile's flag, so each new picture is reported in one call only.
    std::vector<int> out;
    for (int i = 0; i < kTileCount; ++i)
        if (tiles_[static_cast<size_t>(i)]->takeNewPicture()) out.push_back(i);
    return out;
}

// Close-up -----------------------------------------------------------------------------------------------

void KVRVideoWall::enlargeVideo(const std::string& userID) {
    if (!host_ || !room_.state || userID.empty()) return;
    // The close-up toggles on the host's view state. Example: mode 0x13 becomes (0x13 & ~0x10) |
    // 0x20 = 0x23 when it starts, and 0x23 becomes 0x03 when it stops.
    int64_t mode = room_.state->getConfMode();
    if (!host_->isRunningEnlargeVideo(userID)) {
        mode = (mode & ~kClearedByCloseUp) | kCloseUpBit;
        room_.state->setEnlargeVideoID(userID);
    } else {
        mode &= ~kCloseUpBit;
        room_.state->setEnlargeVideoID("");
    }
    // The mode and enlarge ID are set before the host toggles the view.
    host_->setConferenceMode(mode);
    host_->enlargeVideo(userID, aliasOf(userID).value_or(""));
}

void KVRVideoWall::closeEnlargeVideo(const std::string& userID) {
    if (!host_ || !room_.state || userID.empty()) return;
    const int64_t mode = room_.state->getConfMode();
    // Acts only while the close-up bit is set and the close-up shows this user.
    if (!(mode & kCloseUpBit) || room_.state->getEnlargeVideoID() != userID) return;
    // The host call toggles, so it is made only while the view runs. Calling it otherwise would
    // open the close-up.
    if (host_->isRunningEnlargeVideo(userID)) host_->enlargeVideo(userID, aliasOf(userID).value_or(""));
    room_.state->setEnlargeVideoID("");
    host_->setConferenceMode(mode & ~kCloseUpBit);
}

// Menus --------------------------------------------------------------------------------------------------

std::optional<KVRUserMenu> KVRVideoWall::userMenu(const std::string& userID) const {
    // No menu is built when the local user is a monitor, the target is a monitor, or the target
    // has no tile.
    if (!room_.state || room_.state->isClassMonitor() || isMonitor(userID)) return std::nullopt;
    const int index = clientVideoView(userID);
    if (index < 0) return std::nullopt;
    const bool control = room_.state->isClassCtrlPermission();
    const bool closeUp = host_ && host_->isRunningEnlargeVideo(userID);
    KVRUserMenu menu;
    menu.userID = userID;
    menu.local = tiles_[static_cast<size_t>(index)]->isLocal();
    if (menu.local) {
        const auto camera = devices_.camera ? devices_.camera->device() : nullptr;
        // Fields are tag, title, enabled, ticked and separatorAfter. The pause entry is ticked
        // while the device reports paused video, and the close-up needs control permission.
        menu.items = {
            {0, "IDS_CAMERA_SET", true, false, false},
            {1, "IDS_LEARNING_STATUS", true, false, true},
            {2, "IDS_VIDEO_STOP", true, camera && camera->isPauseVideo(), false},
            {3, "IDS_VIDEO_CLOSEUP", control, closeUp, false},
            {4, "IDS_VIDEO_POPUP", true, tiles_[static_cast<size_t>(index)]->isRunningPopupVideo(), true},
            {5, "IDS_AFTER_DEVICE_CHECK", true, false, false},
        };
        return menu;
    }
    const bool localOwner = room_.rooms && room_.rooms->isOwner();
    // By default this asks the chair, disabled. An owner may grant or cancel, depending on whether
    // the target is admin. Anyone else may ask only a sub-room owner, and only while not admin
    // themselves.
    KVRUserMenuItem chair{2, "IDS_RQST_CONF_CHAIR", false, false, true};
    if (localOwner) {
        chair.title = room_.state->isClassAdmin(userID) ? "IDS_CONF_CHAIR_CANCEL" : "IDS_CONF_CHAIR_GRANT";
        chair.enabled = true;
    } else {
        chair.enabled = room_.rooms && room_.rooms->isOwner(userID) && !room_.state->isClassAdmin();
    }
    menu.items = {
        {0, "IDS_FILE_SEND", false, false, false},
        {1, "IDS_MESSAGE_SEND", true, false, true},
        chair,
        {3, "IDS_VIDEO_CLOSEUP", control, false, false},
        {4, "IDS_VIDEO_POPUP", true, false, true},
        {5, "IDS_RMT_DEVICE_CTRL", control, false, false},
        {6, "IDS_KICK_OUT", localOwner, false, false},
    };
    return menu;
}

KVRUserMenuFollowUp KVRVideoWall::menuAction(const std::string& userID, int tag) {
    using enum KVRUserMenuFollowUp;
    // The menu is rebuilt with current rights, and the entry is found by tag.
    const auto menu = userMenu(userID);
    if (!menu) return None;
    const KVRUserMenuItem* item = nullptr;
    for (const auto& i : menu->items)
        if (i.tag == tag) item = &i;
    // A disabled entry cannot be chosen; a stale click (rights changed meanwhile) does nothing.
    if (!item || !item->enabled) return None;
    if (menu->local) {
        switch (tag) {
            case 0: return CameraSetting;
            case 1: return LearningStatus;
            case 2:
                // Pausing toggles on the device itself and leaves nothing to the views.
                if (devices_.camera && devices_.camera->device()) devices_.camera->device()->tooglePauseVideo();
                return None;
            case 3: enlargeVideo(userID); return None;
            case 4: return Popup;
            case 5: return ClearDeviceCheck;
            default: return None;
        }
    }
    switch (tag) {
        case 1: return MessageSend;
        case 2:
            // An owner grants or takes back the chair; anyone else sends a request to the user.
            if (room_.rooms && room_.rooms->isOwner())
                grantAdminPermission(userID);
            else
                requestAdminPermission(userID);
            return None;
        case 3: enlargeVideo(userID); return None;
        case 4: return Popup;
        case 5: return RemoteDeviceControl;
        case 6: return KickoutConfirm;
        default: return None;
    }
}

bool KVRVideoWall::requestAdminPermission(const std::string& userID) {
    return host_ && host_->sendToClient(userID, KVRClientCommandCode::ChairRequest);
}

void KVRVideoWall::grantAdminPermission(const std::string& userID) {
    if (!room_.state) return;
    // Granting to the chair takes the chair back to the owner (the local user).
    room_.state->setAdminID(room_.state->isClassAdmin(userID) ? localUserID_ : userID);
    if (!host_) return;
    // Without a host the state changes but nothing is sent.
    host_->sendConfInfo();
    host_->changedAdmin();
}

bool KVRVideoWall::kickout(const std::string& userID) {
    return host_ && host_->sendToClient(userID, KVRClientCommandCode::Kickout);
}
