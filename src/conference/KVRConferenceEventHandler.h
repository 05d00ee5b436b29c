#pragma once
// The conference event dispatcher: queues the events the main server pushes and handles them one per
// tick on the main thread, fans state changes out to the views of the room, and passes relay media on:
// voice to the playback channels, video to the per-user video sink, chat and doc datagrams through
// bounded queues to the views on the main thread.
//
// Threads: serverAlarmPacket runs on the control socket thread and only queues; the relay entry points
// run on the relay receive thread and touch no view; everything else, every view registration and
// every call into a view included, runs on the main thread (checked where thread checks are built in).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "audio/KVRSpeakingRight.h"
#include "control/KVRControlCommand.h"
#include "control/KVRControlPacket.h"
#include "control/KVRServerAlarmSink.h"
#include "platform/KVRRunLoop.h"
#include "relay/KVRRelayDataSink.h"
#include "relay/KVRRelayDatagramQueue.h"
#include "room/KVRBoardViewDelegates.h"
#include "room/KVRChangeOwnerPresenter.h"
#include "room/KVRChatViewDelegate.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRDeviceInfoMakerDelegate.h"
#include "room/KVREnqueteViewDelegate.h"
#include "room/KVRNoticeMessageDelegate.h"
#include "room/KVRRoomPanelView.h"
#include "room/KVRRoomState.h"
#include "room/KVRRoomViewDelegate.h"
#include "room/KVRScreenRecorderDelegate.h"
#include "room/KVRShellDelegates.h"
#include "room/KVRVideoViewDelegates.h"
#include "room/KVRWebShareViewDelegate.h"
#include "room/KVRWindowManagerDelegate.h"

class KVRAudioOutputChannelManager;
class KVRBoardContentController;
class KVRConferenceControl;
class KVRContentUploadResultDelegate;
class KVRContentUploaderController;
class KVRConferenceMainViewOps;
class KVRConferenceRoomOps;
class KVRLogoutInfo;
class KVRLogoutWindowDelegate;
class KVRQuilloraLog;
class KVRRemoteAudioSink;
class KVRRemoteVideoSink;
class KVRScreenCaptureDelegate;

struct KVRConferenceEventTiming {
    std::chrono::milliseconds tick{100};           // one queued event per tick
    std::chrono::milliseconds ownerFollowUp{500};  // owner changed / owner left follow-ups
};

class KVRConferenceEventHandler : public KVRServerAlarmSink, public KVRRelayDataSink {
public:
    using Timing = KVRConferenceEventTiming;

    static constexpr size_t kPacketBufferSize = 38408;
    static constexpr size_t kDocBufferSize = 38436;
    static constexpr size_t kRelayHeaderSize = 34;
    // Datagrams waiting for the main thread; beyond these the oldest are dropped.
    static constexpr size_t kTextQueueLimit = 256;
    static constexpr size_t kDocQueueLimit = 1024;

    // The main run loop, the control transport requests go out on, the room state the events change
    // and the portal log (none: no portal records).
    KVRConferenceEventHandler(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRConferenceControl> control,
                              KVRRoomState room, std::shared_ptr<KVRQuilloraLog> portalLog, Timing timing = {});
    ~KVRConferenceEventHandler() override;
    KVRConferenceEventHandler(const KVRConferenceEventHandler&) = delete;
    KVRConferenceEventHandler& operator=(const KVRConferenceEventHandler&) = delete;

    // Registration, on the main thread. Pointers are not owned. A view or controller registers through
    // hold(), which hands back the registration it keeps: its slot is emptied when that goes.
    template <class D>
    [[nodiscard]] KVRDelegateRegistration hold(void (KVRConferenceEventHandler::*set)(D*),
                                               std::type_identity_t<D>* view) {
        (this->*set)(view);
        return KVRDelegateRegistration(
            [this, alive = std::weak_ptr<bool>(alive_), view = static_cast<const void*>(view)] {
                if (auto a = alive.lock(); a && *a) releaseDelegate(view);
            });
    }
    // Empties every slot that still holds `view` (the pointer it was registered with).
    void releaseDelegate(const void* view);
    void setDelegateMainView(KVRConferenceMainViewOps* view);
    void setConferenceRoomOps(KVRConferenceRoomOps* ops);
    void setDelegateLearningMainView(KVRRoomViewDelegate* view);
    void setDelegateToolbarMain(KVRToolbarMainDelegate* view);
    void setDelegateMainStatusbarView(KVRMainStatusbarDelegate* view);
    void setDelegateClientVideoBackView(KVRVideoWallDelegate* view);
    void setDelegateWindowManagerView(KVRWindowManagerDelegate* view);
    void setDelegateChatView(KVRChatViewDelegate* view);
    void setDelegateWebSahreBackView(KVRWebShareViewDelegate* view);
    void setDelegateBoardBackView(KVRBoardBackViewDelegate* view);
    void setDelegateBoardContainerView(KVRBoardContainerDelegate* view);
    void setDelegateDocumentToolbarView(KVRDocumentToolbarDelegate* view);
    void setDelegateEnqueteView(KVREnqueteViewDelegate* view);
    void setDelegateEnqueteAckView(KVREnqueteViewDelegate* view);
    void setNoticeMessageViewManager(KVRNoticeMessageDelegate* manager);
    void setScreenRecorder(KVRScreenRecorderDelegate* recorder);
    void setChangeOwnerPresenter(KVRChangeOwnerPresenter* presenter);
    void setDeviceInfoMaker(KVRDeviceInfoMakerDelegate* maker);

    // The core consumers of relay media; any thread. Without one, that medium is dropped.
    void setAudioPlayback(std::shared_ptr<KVRAudioOutputChannelManager> playback);
    void setRemoteVideoSink(std::shared_ptr<KVRRemoteVideoSink> sink);
    // Voice to the video wall's tiles; while one is set, the playback channels get no voice.
    void setRemoteAudioSink(std::shared_ptr<KVRRemoteAudioSink> sink);
    // The board's contents, which the room's content events go to; main thread.
    void setBoardContents(std::shared_ptr<KVRBoardContentController> contents);
    // The owner-absent window; without one the count-down still runs and still closes the program.
    void setLogoutWindow(KVRLogoutWindowDelegate* window);

    // The local user's right to speak, kept current as the conference state, the push-to-talk key and
    // the room's users change; the microphone reads it.
    std::shared_ptr<const KVRSpeakingRight> speakingRight() const { return speakingRight_; }
    // The room state it was made with, and the join's operations it was given: what its dialogs work on.
    const KVRRoomState& room() const { return room_; }
    KVRConferenceRoomOps* roomOps() const { return roomOps_; }
    // Applies the conference state's answer to the right (after any change it depends on).
    void refreshSpeakingRight();

    // Life cycle.
    bool startConference();
    void stopConference();
    bool isStarted() const { return _initialized.load(); }

    // KVRServerAlarmSink.
    void serverAlarmPacket(const KVRControlPacket& packet) override;
    void criticalError(const std::string& text) override;
    void waringError(const std::string& text);
    void appClose();
    void appCloseEx();
    void startProgressIndicator();
    void stopProgressIndicator();

    // Timer body: handles the oldest queued event, if any.
    void serverPacketProcessor();
    size_t queuedEventCount() const;

    // Event handlers; each takes the payload as zero-terminated text.
    void userEnterRoom(std::string_view payload);
    void userExitRoom(std::string_view payload);
    void userLoggedInOtherSide(std::string_view payload);
    void changedCurrentConferenceInfo(std::string_view payload);
    void receivedDocumentDataFromMainServer(std::string_view payload);
    void kickoutByOwner(std::string_view payload);
    void receivedClientData(std::string_view payload);
    void lleventAlarm(uint16_t subCommand, std::string_view data, size_t size);
    void documentChanged(int64_t kind, const std::string& title, const std::string& pageName,
                         const std::string& fileName);

    // Owner and administrator follow-ups.
    void changedOwnerByRemote();
    void changedOwnerByRemoteTimer();
    void changedAdminByRemote();
    void loggedOutRoomOwner();
    void loggedOutRoomOwnerTimer();
    void showLogoutInfo();
    void hideLogoutInfo();
    void allocVideoOwner();
    KVRLogoutInfo* logoutInfo() const { return _logoutViewController.get(); }

    // Fan-out of state changes.
    void changedConferenceMode();
    void changedScreenType();
    void changedAdmin();
    // The recorder's reports: a recording started on its own, or a recording started or stopped.
    void startedAutoRecord();
    void setRecordControlStatus();
    void changedChatPermission();
    void changedAudioPermission();
    void changedDrawingPermission();
    void enlargeVideo(const std::optional<std::string>& userID, const std::optional<std::string>& alias);
    bool isRunningEnlargeVideo(const std::string& userID);

    // Publishing the conference state.
    bool sendConfInfo();
    bool isQuilloraSeminarType() const;

    // Client commands and permissions.
    bool sendDeviceInfo(const std::string& userID);
    // A client command without data to one user (the video wall's chair request and kick-out).
    bool sendClientCommand(const std::string& userID, KVRClientCommandCode command);
    bool sendClientCommand(const std::string& userID, KVRClientCommandCode command, std::string_view data);
    // Tells the selected sub-room that its shared folder changed, so every client lists it again.
    bool sendShareFileListChanged();
    bool requestAudioPermission();
    bool requestDocWritePermission();
    bool toggleMicPermission(const std::string& userID);
    bool toggleDrawingPermission(const std::string& userID);
    bool setConferenceMode(int64_t mode);
    bool setScreenType(int64_t type);

    // KVRRelayDataSink (relay receive thread): voice and video go to their sinks at once, chat and doc
    // datagrams wait in their queues for the main thread.
    void receivedAudioData(std::span<const uint8_t> datagram, const KVRRelayAddress& fromAddress) override;
    void receivedVideoData(std::span<const uint8_t> datagram, const KVRRelayAddress& fromAddress) override;
    void receivedDocmentData(std::span<const uint8_t> datagram, const KVRRelayAddress& fromAddress) override;
    void receivedTextData(std::span<const uint8_t> datagram, const KVRRelayAddress& fromAddress) override;

    // What waits in the chat and doc queues.
    const KVRRelayDatagramQueue& textQueue() const { return textQueue_; }
    const KVRRelayDatagramQueue& docQueue() const { return docQueue_; }

    // Forwarding operations.
    void setDelegateExrenVideoWindow(const std::string& userID, KVRExternVideoWindowDelegate* mirror);
    void setDelegateEnlargeVideoView(const std::string& userID, KVREnlargeVideoViewDelegate* view);
    // The close-up attached to `userID` until the registration goes.
    [[nodiscard]] KVRDelegateRegistration holdEnlargeVideoView(const std::string& userID,
                                                               KVREnlargeVideoViewDelegate* view);
    void showUserMenu(const std::string& userID, KVRPoint point);
    void showUserMenuFromExVideo(const std::string& userID, KVRPoint point);
    void enlargeVideo();
    void showWindow(int panel, bool show);
    void toggleShowWindow(int panel);
    bool isShowWindow(int panel);
    void toggleFullVideo();
    void toggleChatWindow();
    void toggleExternVideoWindow();
    void restartLocalCamera();
    void showLLStudyInfo(int64_t pageKind);
    // Where the learning portal's pages open; without one, the video wall is asked.
    void setPortalPageOpener(std::function<void(int64_t pageKind)> opener) { portalPageOpener_ = std::move(opener); }
    // Shows the poll's question page on the board: the room switches to the board, then the lecturer's
    // poll panel hears how the sharing ended (on the next turn of the main loop, never inside this call).
    void shareEnqueteContent(const std::string& path, const std::string& pageTitle);
    // Opens the private message window to this user.
    void sendMessage(const std::string& userID);
    void pushTalkStatusChanged();
    void addNewWhiteboard();
    void shareCurrentContent();
    void selectedContent(const std::string& fileName);
    void deleteContentGroup(const std::string& title);
    void deleteContentPage(const std::string& title, const std::string& fileName);
    void clearAllData();
    void changedContentZoom();
    void changedContentTool();
    void saveContent();
    void printContent();
    void undoContent();
    void redoContent();
    void startOndemandRecord(bool start);
    void startRecordEx();
    void startRecord();
    void stopRecord();
    bool isRecording();
    bool isSavingRecording();
    bool uploadDocShareFile();
    bool uploadChatLog();

    // Upload jobs. The uploader is made on first use; each entry point answers false when a job is
    // already under way (for the close-time kinds 4 and 8 the close then goes on at once).
    using ContentUploaderFactory = std::function<std::shared_ptr<KVRContentUploaderController>()>;
    void setContentUploaderFactory(ContentUploaderFactory factory);
    void setContentUploadResultDelegate(KVRContentUploadResultDelegate* delegate);
    // The recording's uploads (kinds 6 and 7) go here, so the recorder and the board need not share one.
    void setRecordingUploadResults(KVRContentUploadResultDelegate* delegate);
    bool uploadContentFile(const std::string& path);
    // The document toolbar's open menu: a document from this computer or from the library. Their windows
    // are the front end's; without one registered the choice is logged and dropped.
    void setContentOpeners(std::function<void()> local, std::function<void()> server);
    void openLocalContent();
    void openServerContent();
    // A document fetched from the library goes on the board like a local one; false when it is not a kind
    // the board shows or the upload could not start.
    bool selectedServerContentFile(const std::string& path);
    bool uploadContentFileWithType(int64_t kind, const std::string& filename);
    bool uploadContentFileWithTypeEx(int64_t kind, const std::string& filename, const std::string& destFilename);
    bool uploadContentFilesWithTypeEx(int64_t kind, const std::vector<std::string>& filenames,
                                      const std::string& destfolder);
    void uploadContentFileResult(const std::string& filename, bool result);
    void uploadContentFileResultWithFileType(int64_t kind, const std::string& filename, bool result);
    // Screen capture to the board: the method dialog, the photograph and the selection, then the upload
    // of the picture (kind 2 into the current page for method 0, kind 1 as a new content for method 1).
    void setScreenCaptureDelegate(KVRScreenCaptureDelegate* capture);
    void captureScreenToBoard();
    void capturedScreen(const std::optional<std::string>& path);
    int64_t captureScreenMethod() const { return _captureScreenMethod; }
    // A photograph of the shared web page to the board: back to board mode, then uploaded as a page of
    // the "Webpage" content titled `title`. False when no upload was started (logged).
    bool shareWebPageContent(const std::string& title, const std::string& filename);
    // The title of the last web page photograph handed to the board.
    const std::string& sharedWebPageTitle() const { return sharedWebPageTitle_; }
    void showChangeOwnerView();
    void changeVBPosition();
    bool isVBChangedPostion() const { return _isVBChangedPostion; }

private:
    void handlePacket(const KVRControlPacket& packet);
    void deliverDoc(const std::vector<uint8_t>& datagram);
    void deliverText(const KVRRelayDatagramQueue::Item& item);
    void notice(KVRNoticeType type);
    void notice(KVRNoticeType type, const std::string& userID);
    void refreshChangeOwner();
    // The sub-room owner, its administrator, or a listed lecturer or second lecturer.
    bool isTrustedSender(const std::string& userID) const;
    std::string ownUserID() const;
    std::shared_ptr<KVRContentUploaderController> contentUploader();
    bool startUpload(int64_t kind, const std::function<bool(KVRContentUploaderController&)>& start);
    // Schedules `body` once after `delay`; nothing runs once the dispatcher is gone.
    void after(std::chrono::milliseconds delay, void (KVRConferenceEventHandler::*body)());

    std::shared_ptr<KVRRunLoop> runLoop_;
    std::shared_ptr<KVRConferenceControl> control_;
    const KVRRoomState room_;
    const std::shared_ptr<KVRQuilloraLog> quilloraLog_;
    const std::shared_ptr<KVRSpeakingRight> speakingRight_ = std::make_shared<KVRSpeakingRight>();
    Timing timing_;

    KVRConferenceMainViewOps* delegateMainView_ = nullptr;
    KVRConferenceRoomOps* roomOps_ = nullptr;
    KVRRoomViewDelegate* delegateLearningMainView_ = nullptr;
    KVRToolbarMainDelegate* delegateToolbarMain_ = nullptr;
    KVRMainStatusbarDelegate* delegateMainStatusbarView_ = nullptr;
    KVRWebShareViewDelegate* delegateWebSahreBackView_ = nullptr;
    KVRBoardBackViewDelegate* delegateBoardBackView_ = nullptr;
    KVRBoardContainerDelegate* delegateboardContainerView_ = nullptr;
    KVRDocumentToolbarDelegate* delegateDocumentToolbarView_ = nullptr;
    KVREnqueteViewDelegate* delegateEnqueteView_ = nullptr;
    KVREnqueteViewDelegate* delegateEnqueteAckView_ = nullptr;
    KVRNoticeMessageDelegate* _noticeMessageViewManager = nullptr;
    KVRScreenRecorderDelegate* _screenRecorder = nullptr;
    KVRChangeOwnerPresenter* _changeOwnerController = nullptr;
    KVRDeviceInfoMakerDelegate* deviceInfoMaker_ = nullptr;
    KVRLogoutWindowDelegate* logoutWindow_ = nullptr;
    KVRVideoWallDelegate* delegateClientVideoBackView_ = nullptr;
    KVRWindowManagerDelegate* delegateWindowManagerView_ = nullptr;
    KVRChatViewDelegate* textChatView_ = nullptr;
    KVRContentUploadResultDelegate* uploadResults_ = nullptr;
    KVRContentUploadResultDelegate* recordingUploads_ = nullptr;
    KVRScreenCaptureDelegate* captureScreenViewController_ = nullptr;
    int64_t _captureScreenMethod = 0;
    std::string sharedWebPageTitle_;
    std::function<void(int64_t)> portalPageOpener_;
    ContentUploaderFactory uploaderFactory_;
    std::function<void()> openLocalContent_, openServerContent_;
    std::shared_ptr<KVRContentUploaderController> uploader_;
    std::shared_ptr<void> uploaderResultsHook_;  // the uploader's weak link back to us

    // Read on the relay thread: the lock covers taking a reference only, never a call.
    mutable std::mutex mediaSinkMutex_;
    std::shared_ptr<KVRAudioOutputChannelManager> audioPlayback_;
    std::shared_ptr<KVRRemoteVideoSink> remoteVideoSink_;
    std::shared_ptr<KVRRemoteAudioSink> remoteAudioSink_;
    std::shared_ptr<KVRBoardContentController> boardContents_;

    mutable std::mutex queueMutex_;
    std::deque<KVRControlPacket> _arrServerPacket;
    std::atomic<bool> _initialized{false};
    std::optional<KVRRunLoop::TimerId> tickTimer_;
    // A handler that spins a nested loop (modal alert) must not see the tick again.
    bool processing_ = false;

    std::unique_ptr<KVRLogoutInfo> _logoutViewController;
    bool _isVBChangedPostion = false;
    std::shared_ptr<bool> alive_;
    // Last: they go first, so no drain runs into a dispatcher half gone.
    KVRRelayDatagramQueue textQueue_{runLoop_, "Chat", kTextQueueLimit, kDocBufferSize,
                                     [this](const KVRRelayDatagramQueue::Item& item) { deliverText(item); }};
    KVRRelayDatagramQueue docQueue_{runLoop_, "Doc", kDocQueueLimit, kDocBufferSize,
                                    [this](const KVRRelayDatagramQueue::Item& item) { deliverDoc(item.datagram); }};
};
