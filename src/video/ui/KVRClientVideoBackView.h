#pragma once
// The video wall's panel: one KVRClientVdieoView per tile, laid out for the room's screen type, and the
// wall's refresh timer that repaints only tiles with a new picture or a changed meter. It is the
// dispatcher's video wall delegate, and it follows the room view: users entering and leaving, the start
// of the conference (local video first, then everyone already in the room) and screen type changes.
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

#include "app/KVRRect.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"
#include "room/KVRRoomView.h"
#include "room/KVRRoomViewDelegate.h"
#include "room/KVRVideoViewDelegates.h"
#include "shell/ui/KVRBasicView.h"
#include "video/KVRVideoImage.h"
#include "video/KVRVideoWall.h"

class KVRAlerts;
class KVRCameraDevice;
class KVRClientVdieoView;
class KVRExternVideoController;
class KVRPopupVideoController;
class KVRRemoteDrviceInfoController;
class KVRSoundCardDevice;
class QMenu;

// What the wall's menus reach beyond the room: each may be missing, and its entries then do nothing.
struct KVRVideoWallPanelServices {
    std::shared_ptr<KVRAlerts> alerts;              // the kick-out question; none: nobody is removed
    std::shared_ptr<KVRSoundCardDevice> soundCard;  // the device check at the next start
    std::shared_ptr<KVRCameraDevice> camera;        // the camera dialog's lists and choice
};

class KVRClientVideoBackView : public KVRBasicView,
                               public KVRVideoWallDelegate,
                               public KVRRoomViewDelegate,
                               public KVRRoomView {
    Q_OBJECT
public:
    // At most 30 repaints a second, however fast pictures arrive.
    static constexpr int kRefreshMilliseconds = 33;

    // `host` is the wall's (it goes after the wall's tiles have stopped). The wall is the dispatcher's
    // media sink while the panel lives; the panel lets go of it when it goes.
    KVRClientVideoBackView(const KVRRoomObjects& room, std::shared_ptr<KVRVideoWall> wall,
                           std::unique_ptr<KVRVideoWallHost> host, KVRVideoWallPanelServices services = {},
                           QWidget* parent = nullptr);
    ~KVRClientVideoBackView() override;

    // KVRRoomView: the conference starts and stops the wall's video.
    bool startConference() override;
    void stopConference() override;
    void viewDidEndLiveResize() override { changedScreenType(); }

    // KVRRoomViewDelegate.
    void addUser(const std::string& userID) override;
    void removeAtUser(const std::string& userID) override;
    void changedScreenType() override;

    // KVRVideoWallDelegate.
    void restartLocalCamera() override;
    // `point` is in the window's coordinates (the user list's right click and the tiles' own).
    void showUserMenu(const std::string& userID, KVRPoint point) override;
    void showUserMenuFromExVideo(const std::string& userID, KVRPoint point) override;
    // The separate video window (hidden on the video wall's own mode); nothing in a seminar room.
    void showExrenVideoWindow(bool show) override;
    void toggleExternVideoWindow() override;
    void changedAdmin() override;
    KVRExternVideoController* externVideoController() const { return _externVideoController; }
    // The close-up view attaches here (none detaches it) and gets the user's pictures from then on.
    void setDelegateEnlargeVideoView(const std::string& userID, KVREnlargeVideoViewDelegate* view) override;

    // The user's tile in a window of its own: toggled from the menu; full screen from the toolbar.
    void showPopupVideo(const std::string& userID);
    void toggleFullVideo(const std::string& userID);
    // Device information from a remote user, for the device control window when it exists.
    void receivedDeviceInfo(const std::string& senderID, const std::string& data) override;
    void receivedDeviceChangeInfo(const std::string& senderID, const std::string& data) override;
    // The device control window, once made.
    KVRRemoteDrviceInfoController* remoteDeviceController() const { return _remoteDrviceInfoController; }
    // The pop-up window of a tile, once made.
    KVRPopupVideoController* popup(int index) const { return popups_.at(static_cast<size_t>(index)); }

    // The user's menu as shown (none for monitors and users without a tile); its entries carry their tag
    // as data and act through menuAction when triggered.
    std::unique_ptr<QMenu> makeUserMenu(const std::string& userID);
    void menuAction(const std::string& userID, int tag);

    KVRVideoWall& wall() { return *wall_; }
    KVRClientVdieoView* tileView(int index) const { return views_.at(static_cast<size_t>(index)); }
    // One pass of the refresh timer (also for tests): repaints what changed, returns how many tiles.
    int refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void confirmKickout(const std::string& userID);
    void popupUserMenu(const std::string& userID, QWidget* window, KVRPoint point);
    void addToExternVideo(const std::string& userID);
    bool isSeminar() const;
    void cameraSetting();
    KVRPopupVideoController* makePopup(int index);
    void stopPopup(int index);
    // Hands a tile's current picture to the pop-up and the close-up that show its user.
    void feedMirrors(int index);
    void remoteDeviceControl(const std::string& userID);

    KVRRoomObjects room_;
    KVRVideoWallPanelServices services_;
    std::unique_ptr<KVRVideoWallHost> host_;
    std::shared_ptr<KVRVideoWall> wall_;
    std::array<KVRClientVdieoView*, KVRVideoWall::kTileCount> views_{};
    QTimer refreshTimer_;
    std::array<KVRPopupVideoController*, KVRVideoWall::kTileCount> popups_{};
    KVRRemoteDrviceInfoController* _remoteDrviceInfoController = nullptr;
    KVRExternVideoController* _externVideoController = nullptr;
    std::string enlargeUserID_;
    KVREnlargeVideoViewDelegate* enlargeView_ = nullptr;
    KVRDelegateRegistration registration_;
};
