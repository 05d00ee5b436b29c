#pragma once
// The video wall without its drawing: 49 tiles given to the room's users as they come and go, the
// routing of each user's video and voice to their tile, the layout of the current screen type, the
// close-up, and the two user menus as data (titles, ticks, enabling) with their actions.
//
// Threads: everything but the relay entry points runs on the main thread. The relay thread never walks
// the tiles: it takes the current immutable map from user to tile, which the main thread replaces
// whenever a tile starts or stops.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/KVRRect.h"
#include "audio/KVRRemoteAudioSink.h"
#include "control/KVRControlCommand.h"
#include "room/KVRRoomState.h"
#include "video/KVRRemoteVideoSink.h"
#include "video/KVRScreenVideoResource.h"
#include "video/KVRVideoTile.h"

// What the wall asks of the conference (the event dispatcher and the control channel).
class KVRVideoWallHost {
public:
    virtual ~KVRVideoWallHost() = default;
    // Publishes a new conference mode; false (and the mode reverted) when the user may not.
    virtual bool setConferenceMode(int64_t mode) = 0;
    virtual bool sendConfInfo() = 0;
    virtual void changedAdmin() = 0;
    // Toggles the close-up view for the user (off when it runs for them).
    virtual void enlargeVideo(const std::optional<std::string>& userID, const std::optional<std::string>& alias) = 0;
    virtual bool isRunningEnlargeVideo(const std::string& userID) = 0;
    // A client command without data to one user.
    virtual bool sendToClient(const std::string& userID, KVRClientCommandCode command) = 0;
};

// One tile's place on the wall for the current screen type (tile-relative picture, name and meter).
struct KVRTilePlacement {
    KVRRect frame;
    bool visible = false;
    KVRRect picture;
    KVRRect name;
    KVRRect meter;
};

struct KVRUserMenuItem {
    int tag = 0;
    std::string title;  // a message key
    bool enabled = true;
    bool ticked = false;
    bool separatorAfter = false;
    bool operator==(const KVRUserMenuItem&) const = default;
};

struct KVRUserMenu {
    bool local = false;
    std::string userID;
    std::vector<KVRUserMenuItem> items;
};

// What a menu entry leaves to the views after the wall did its part.
enum class KVRUserMenuFollowUp {
    None,
    CameraSetting,        // the camera dialog, then restartLocalCamera unless cancelled
    LearningStatus,       // the learning status page
    Popup,                // start or stop the tile's pop-up
    ClearDeviceCheck,     // the sound devices' setting that suppresses the device check
    MessageSend,          // a private message to the user
    RemoteDeviceControl,  // the remote device control window for the user
    KickoutConfirm,       // ask, then kickout()
};

class KVRVideoWall : public KVRRemoteVideoSink, public KVRRemoteAudioSink {
public:
    static constexpr int kTileCount = KVRScreenVideoResource::kTileCount;
    static constexpr int64_t kLayoutProductType = 2;
    // Bits of the conference mode: 0x20 while a close-up runs; 0x10 is cleared when one starts.
    static constexpr int64_t kCloseUpBit = 0x20;
    static constexpr int64_t kClearedByCloseUp = 0x10;

    using Routes = std::unordered_map<std::string, std::shared_ptr<KVRVideoTile>>;

    // `host` is not owned and outlives the wall (none: close-up, chair and commands do nothing).
    KVRVideoWall(KVRRoomState room, KVRVideoTileDevices devices, KVRVideoWallHost* host);
    ~KVRVideoWall() override;
    KVRVideoWall(const KVRVideoWall&) = delete;
    KVRVideoWall& operator=(const KVRVideoWall&) = delete;

    // Tiles and users.
    bool startLocalVideo();
    void startRemoteVideo();
    bool addUser(const std::string& userID, const std::string& alias);
    void removeAtUser(const std::string& userID);
    // Stops every tile: all are signalled before any is waited for.
    void stopAll();
    int clientVideoView(const std::string& userID) const;
    int idleClientVideoView(const std::string& userID) const;
    KVRVideoTile& tile(int index) { return *tiles_.at(static_cast<size_t>(index)); }
    const KVRVideoTile& tile(int index) const { return *tiles_.at(static_cast<size_t>(index)); }
    bool restartLocalCamera();

    // Relay thread. Video and voice of the local user (the relay's echo) and of users without a tile
    // are dropped.
    void receivedVideoPayload(const std::string& userID, std::span<const uint8_t> payload) override;
    void receivedAudioPayload(const std::string& userID, std::span<const uint8_t> payload);
    // A whole voice datagram (relay header first); false when it was not handed to a tile.
    bool receivedAudioData(std::span<const uint8_t> datagram) override;
    uint64_t echoesDropped() const { return echoesDropped_.load(); }

    // Layout of the current screen type, and whether it shows the room picture behind the tiles.
    std::array<KVRTilePlacement, kTileCount> changedScreenType() const;
    bool showsRoomBackground() const;
    // The refresh timer: the tiles with a picture painted since the last call.
    std::vector<int> takeNewPictures();

    // Close-up of a user's video (toggles), and its end when that user leaves.
    void enlargeVideo(const std::string& userID);
    void closeEnlargeVideo(const std::string& userID);

    // Menus: none for a monitor or a user without a tile.
    std::optional<KVRUserMenu> userMenu(const std::string& userID) const;
    KVRUserMenuFollowUp menuAction(const std::string& userID, int tag);
    bool requestAdminPermission(const std::string& userID);
    void grantAdminPermission(const std::string& userID);
    bool kickout(const std::string& userID);

    std::string localUserID() const;

private:
    bool isLayoutProduct() const;
    bool isSeminar() const;
    bool isMonitor(const std::string& userID) const;
    bool startTile(int index, bool local, const std::string& userID, const std::string& alias);
    void stopTile(int index);
    void publishRoutes();
    std::optional<std::string> aliasOf(const std::string& userID) const;

    const KVRRoomState room_;
    const KVRVideoTileDevices devices_;
    KVRVideoWallHost* const host_;
    const std::string localUserID_;
    std::vector<std::shared_ptr<KVRVideoTile>> tiles_;
    std::shared_ptr<const Routes> routes() const;
    // Held only to copy or replace the pointer. Not std::atomic<std::shared_ptr>: this standard library
    // ends its load with a relaxed unlock, so on a weakly ordered CPU a reader may pair the new map with
    // the old map's count (ThreadSanitizer reports the race).
    mutable std::mutex routesMutex_;
    std::shared_ptr<const Routes> routes_;
    std::atomic<uint64_t> echoesDropped_{0};
};
