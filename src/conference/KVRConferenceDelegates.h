#pragma once
// The views of the room as the dispatcher sees them. Each view implements its role and registers with
// the dispatcher; every operation has an empty default so that a view implements only what it shows,
// and an unregistered view is simply a null pointer the dispatcher skips. Views are set and called on
// the main thread only: relay media reach them through core sinks and queues, never directly.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "board/KVRPoint.h"
#include "control/KVRControlCommand.h"
#include "relay/KVRRelayDataSink.h"
#include "video/KVRVideoImage.h"

// A panel the room moves between places: the board's container and the seminar video swap places, and
// the web sharing view can take the board's. The widget implements it; the view that is handed one
// takes that widget in.
class KVRRoomPanelView {
public:
    enum class Kind { BoardContainer, SeminarVideo, WebShare };
    virtual ~KVRRoomPanelView() = default;
    virtual Kind panelKind() const = 0;
};

// A small tile of the separate video window, attached to a user's tile: from then on it shows that
// tile's pictures and voice level. Main thread; a picture shares the tile's buffer, so a mirror that
// keeps it copies it.
class KVRExternVideoWindowDelegate {
public:
    virtual ~KVRExternVideoWindowDelegate() = default;
    virtual void showImage(const KVRVideoImage& /*picture*/) {}
    // 0 to 10.
    virtual void audioLevel(int /*level*/) {}
};

// The close-up view, attached to the tile of the user it shows. Main thread, as above.
class KVREnlargeVideoViewDelegate {
public:
    virtual ~KVREnlargeVideoViewDelegate() = default;
    virtual void showImage(const KVRVideoImage& /*picture*/) {}
};

class KVRRoomViewDelegate {
public:
    virtual ~KVRRoomViewDelegate() = default;
    virtual void addUser(const std::string& /*userID*/) {}
    virtual void removeAtUser(const std::string& /*userID*/) {}
    // Nothing ends the enlargement.
    virtual void enlargeVideo(const std::optional<std::string>& /*userID*/,
                              const std::optional<std::string>& /*alias*/) {}
    virtual bool isRunningEnlargeVideo(const std::string& /*userID*/) { return false; }
    virtual void changedConferenceMode() {}
    virtual void changedScreenType() {}
};

class KVRWindowManagerDelegate {
public:
    virtual ~KVRWindowManagerDelegate() = default;
    virtual void allocVideoOwner() {}
    virtual void refreshUserList() {}
    virtual void changedChatPermission() {}
    virtual void changedAudioPermission() {}
    virtual void changedDrawingPermission() {}
    virtual void showQLSeminarVideoMenu(const std::string& /*userID*/, KVRPoint /*point*/) {}
    // Nothing detaches the close-up from the user's video.
    virtual void setDelegateEnlargeVideoView(const std::string& /*userID*/, KVREnlargeVideoViewDelegate* /*view*/) {}
    virtual void enlargeVideo() {}
    virtual void showWindow(int /*panel*/, bool /*show*/) {}
    virtual void toggleShowWindow(int /*panel*/) {}
    virtual bool isShowWindow(int /*panel*/) { return false; }
    virtual void toggleFullVideo() {}
    virtual void toggleChatWindow() {}
    virtual void refreshShareFileList() {}
    // Puts `view` in the seminar video's place.
    virtual void changeToSeminarVideoView(KVRRoomPanelView* /*view*/) {}
    virtual KVRRoomPanelView* getSeminarVideoView() { return nullptr; }
};

class KVRVideoWallDelegate {
public:
    virtual ~KVRVideoWallDelegate() = default;
    // Attach a mirror to the live tile of `userID`; nothing detaches it.
    virtual void setDelegateExrenVideoWindow(const std::string& /*userID*/, KVRExternVideoWindowDelegate* /*mirror*/) {}
    virtual void setDelegateEnlargeVideoView(const std::string& /*userID*/, KVREnlargeVideoViewDelegate* /*view*/) {}
    virtual void showUserMenu(const std::string& /*userID*/, KVRPoint /*point*/) {}
    virtual void showUserMenuFromExVideo(const std::string& /*userID*/, KVRPoint /*point*/) {}
    virtual void toggleExternVideoWindow() {}
    virtual void showExrenVideoWindow(bool /*show*/) {}
    virtual void restartLocalCamera() {}
    virtual void showLLStudyInfo(int64_t /*pageKind*/) {}
    virtual void changedAdmin() {}
    virtual void receivedDeviceInfo(const std::string& /*senderID*/, const std::string& /*data*/) {}
    virtual void receivedDeviceChangeInfo(const std::string& /*senderID*/, const std::string& /*data*/) {}
};

class KVRToolbarMainDelegate {
public:
    virtual ~KVRToolbarMainDelegate() = default;
    virtual void changedConferenceMode() {}
    virtual void setControlStatus() {}
    virtual void changedAdmin() {}
    // A recording started without the toolbar's button (on demand, from lecture time): its clock runs.
    virtual void startedAutoRecord() {}
};

class KVRMainStatusbarDelegate {
public:
    virtual ~KVRMainStatusbarDelegate() = default;
    virtual void pushTalkStatusChanged() {}
    virtual void changedAdmin() {}
    // A recording started or stopped.
    virtual void setRecordControlStatus() {}
};

class KVRChatViewDelegate {
public:
    virtual ~KVRChatViewDelegate() = default;
    // A chat datagram, whole, in arrival order; main thread (queued by the dispatcher).
    virtual void onReceivedTextData(std::span<const uint8_t> /*datagram*/, const KVRRelayAddress& /*from*/) {}
    // The room's chat switch or its owner changed: who may write is asked again.
    virtual void changedChatPermission() {}
    // A step of the leave sequence; false when the upload failed.
    virtual bool uploadChatLog() { return true; }
};

class KVRWebShareViewDelegate {
public:
    virtual ~KVRWebShareViewDelegate() = default;
    virtual void goURL(const std::string& /*url*/) {}
    virtual void changedPermission() {}
    virtual void scrollToByRemote(int32_t /*x*/, int32_t /*y*/) {}
};

class KVRBoardBackViewDelegate {
public:
    virtual ~KVRBoardBackViewDelegate() = default;
    virtual void changedAdmin() {}
    virtual void setZoomButton() {}
    // Puts `view` in the place below the document toolbar.
    virtual void changeToView(KVRRoomPanelView* /*view*/) {}
    virtual KVRRoomPanelView* getContainerView() { return nullptr; }
};

class KVRBoardContainerDelegate {
public:
    virtual ~KVRBoardContainerDelegate() = default;
    // Main thread; the doc packet without the relay header.
    virtual void drawByRemote(std::span<const uint8_t> /*docPacket*/) {}
    virtual void setZoomIndex(int64_t /*index*/) {}
    virtual void changedZoom() {}
    virtual void clearAllData() {}
    virtual void changedContentTool() {}
    virtual void saveContent() {}
    virtual void printContent() {}
    virtual void undoContent() {}
    virtual void redoContent() {}
    // A step of the leave sequence; false when the upload failed.
    virtual bool uploadDocShareFile() { return true; }
};

class KVRDocumentToolbarDelegate {
public:
    virtual ~KVRDocumentToolbarDelegate() = default;
    virtual void changedPermission() {}
};

// How sharing a page ended: uploaded to the file server, kept on this machine only (no upload path), or
// failed. A page that failed is not to be used.
enum class KVRContentShareResult { Uploaded, LocalOnly, Failed };

class KVREnqueteViewDelegate {
public:
    virtual ~KVREnqueteViewDelegate() = default;
    virtual void changedEnquete() {}
    virtual void alarmQuilloraData(int64_t /*request*/, int64_t /*result*/, const std::string& /*data*/) {}
    // The poll's question page that shareEnqueteContent was asked to share.
    virtual void shareCompleted(KVRContentShareResult /*result*/) {}
};

class KVRNoticeMessageDelegate {
public:
    virtual ~KVRNoticeMessageDelegate() = default;
    virtual void normalMessage(KVRNoticeType /*type*/, const std::string& /*userID*/) {}
    virtual void receivedMessage(const std::string& /*senderID*/, const std::string& /*message*/) {}
    // The local user wants to write to this user.
    virtual void sendMessage(const std::string& /*userID*/) {}
};

// The device information maker: what this client reports of its devices and how it obeys a change.
class KVRDeviceInfoMakerDelegate {
public:
    virtual ~KVRDeviceInfoMakerDelegate() = default;
    virtual std::string getDeviceInfo() { return {}; }
    virtual void setChangeDeviceInfo(const std::string& /*senderID*/, const std::string& /*data*/) {}
};

class KVRScreenRecorderDelegate {
public:
    virtual ~KVRScreenRecorderDelegate() = default;
    virtual bool isRecording() { return false; }
    // A stopped recording is still being merged or uploaded.
    virtual bool isSaving() { return false; }
    virtual void stopRecord() {}
    virtual void startRecord() {}
    virtual void startRecordEx() {}
    virtual void startOndemandRecord(bool /*start*/) {}
};

// The owner change dialog as the dispatcher sees it: made on first use by the ui.
class KVRChangeOwnerPresenter {
public:
    virtual ~KVRChangeOwnerPresenter() = default;
    // Makes the dialog when missing, brings it to the front and refreshes it.
    virtual void showChangeOwnerView() {}
    // Refreshes the dialog when it exists.
    virtual void refresh() {}
};
