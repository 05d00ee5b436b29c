/*
 * Receives conference events from the server and the relay and turns them into calls on whichever
 * views are registered. Server control packets are queued by serverAlarmPacket under queueMutex_
 * from any thread. A repeating timer armed in startConference then takes one packet per tick on
 * the main thread and hands it to handlePacket, which routes by command number to handlers that
 * parse the payload, update the shared room state in room_ and fan out to the set delegates.
 * Delegates are raw, non-owned pointers that are set and cleared on the main thread; the media
 * sinks are shared pointers behind mediaSinkMutex_ so relay threads can take a copy. Deferred work
 * (timers, posts, delegate registrations) checks the shared alive_ flag, so a callback firing
 * after destruction does nothing.
 */
#include "conference/KVRConferenceEventHandler.h"

#include <algorithm>

#include "app/KVRByteReader.h"
#include "app/KVRConferenceTime.h"
#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "app/KVRTextSplit.h"
#include "app/KVRUserType.h"
#include "audio/KVRAudioOutputChannelManager.h"
#include "audio/KVRRemoteAudioSink.h"
#include "board/KVRBoardContentController.h"
#include "conference/KVRConferenceHandler.h"
#include "conference/KVRConferenceMainViewOps.h"
#include "conference/KVRConferenceRoomOps.h"
#include "conference/KVRLogoutInfo.h"
#include "platform/KVRThreadCheck.h"
#include "portal/KVRQuilloraLog.h"
#include "relay/KVRRelayPacket.h"
#include "room/KVRClientCommand.h"
#include "room/KVRConferenceControl.h"
#include "room/KVRConferenceUserInfo.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomInfo.h"
#include "room/KVRSubroomList.h"
#include "tools/KVRContentUploaderController.h"
#include "video/KVRRemoteVideoSink.h"

namespace {
// The first record of a payload, split into its fields.
std::vector<std::string> firstRecordFields(std::string_view payload) {
    // Payloads are records separated by \x02, each made of fields separated by \x01; only the
    // first record is used. Example: "u1\x013\x02u2\x014" gives {"u1", "3"}, and the second record
    // is ignored.
    auto records = kvr::split(payload, "\x02");
    return kvr::split(records.front(), "\x01");
}

// Checks a field before kvr::leadingInteger reads it, so that a non-numeric sub-room number is
// refused rather than read as some partial value. After trimming, one optional sign must be
// followed by at least one digit and nothing else: " -12 " and "7" pass, while "", "+", "1a" and
// "1.5" fail.
bool isNumber(std::string_view s) {
    auto t = kvr::trim(s);
    if (t.empty()) return false;
    // i skips a leading sign; the i < t.size() test then rejects a sign standing alone, which
    // all_of over an empty range would otherwise accept.
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    return i < t.size() && std::all_of(t.begin() + i, t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Offsets count from the start of the document body, after the kRelayHeaderSize bytes of relay
// header. deliverDoc reads a 16-bit drawing mode at 322 and, for a web scroll, two 32-bit values
// at 328 and 332; receivedDocmentData refuses any datagram too short to hold the mode.
constexpr size_t kDocDrawModeOffset = 322;
constexpr size_t kDocScrollXOffset = 328;  // y follows at 332
// A doc datagram with this drawing mode is sent to the web-share view as a scroll position instead
// of being drawn on the board.
constexpr uint16_t kDrawModeWebScroll = 23;
}  // namespace

// alive_ starts true and is shared only as a weak pointer with timers, posts and registrations;
// the destructor flips it, which is what makes their late callbacks harmless.
KVRConferenceEventHandler::KVRConferenceEventHandler(std::shared_ptr<KVRRunLoop> runLoop,
                                                     std::shared_ptr<KVRConferenceControl> control, KVRRoomState room,
                                                     std::shared_ptr<KVRQuilloraLog> portalLog, Timing timing)
    : runLoop_(std::move(runLoop)), control_(std::move(control)), room_(std::move(room)),
      quilloraLog_(std::move(portalLog)), timing_(timing), alive_(std::make_shared<bool>(true)) {
    // The logout info controller calls appClose when it finishes. The lambda captures this without
    // the alive_ guard; the controller lives in a unique_ptr member and is destroyed together with
    // the handler.
    _logoutViewController = std::make_unique<KVRLogoutInfo>(runLoop_, [this] { appClose(); });
}

// The flag is cleared before any member is released, so a callback that has already locked its
// weak pointer still reads false and skips its body.
KVRConferenceEventHandler::~KVRConferenceEventHandler() {
    *alive_ = false;
    // tickTimer_ is only set by startConference, so a handler that was never started has no timer
    // to cancel.
    if (tickTimer_ && runLoop_) runLoop_->cancelTimer(*tickTimer_);
}

// A view about to go away passes its own address; every slot holding that address is cleared, so
// one object registered in several roles is removed from all of them. Comparison is by address
// after conversion to const void*, so the caller must pass the same pointer value that was stored.
// A null view clears nothing.
void KVRConferenceEventHandler::releaseDelegate(const void* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (!view) return;
    // A generic lambda taking each slot by reference lets one line handle pointer members of
    // different delegate types.
    auto drop = [view](auto*& slot) {
        if (static_cast<const void*>(slot) == view) slot = nullptr;
    };
    drop(delegateMainView_);
    drop(roomOps_);
    drop(delegateLearningMainView_);
    drop(delegateToolbarMain_);
    drop(delegateMainStatusbarView_);
    drop(delegateWebSahreBackView_);
    drop(delegateBoardBackView_);
    drop(delegateboardContainerView_);
    drop(delegateDocumentToolbarView_);
    drop(delegateEnqueteView_);
    drop(delegateEnqueteAckView_);
    drop(_noticeMessageViewManager);
    drop(_screenRecorder);
    drop(_changeOwnerController);
    drop(deviceInfoMaker_);
    drop(logoutWindow_);
    drop(delegateClientVideoBackView_);
    drop(delegateWindowManagerView_);
    drop(textChatView_);
    drop(uploadResults_);
    drop(recordingUploads_);
    drop(captureScreenViewController_);
}

// Registers view for userID and returns a KVRDelegateRegistration whose callback sets that user's
// slot back to null. The callback holds only a weak copy of alive_, so invoking it after the
// handler is gone does nothing instead of touching a destroyed object.
KVRDelegateRegistration KVRConferenceEventHandler::holdEnlargeVideoView(const std::string& userID,
                                                                        KVREnlargeVideoViewDelegate* view) {
    setDelegateEnlargeVideoView(userID, view);
    return KVRDelegateRegistration([this, alive = std::weak_ptr<bool>(alive_), userID] {
        if (auto a = alive.lock(); a && *a) setDelegateEnlargeVideoView(userID, nullptr);
    });
}

// Each delegate setter only stores the pointer: the handler never owns or deletes delegates, and a
// slot left null makes every fan-out skip that view. All of them must run on the main thread,
// where the fan-out also runs.
void KVRConferenceEventHandler::setDelegateMainView(KVRConferenceMainViewOps* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateMainView_ = view;
}
void KVRConferenceEventHandler::setConferenceRoomOps(KVRConferenceRoomOps* ops) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    roomOps_ = ops;
}
void KVRConferenceEventHandler::setDelegateLearningMainView(KVRRoomViewDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateLearningMainView_ = view;
}
void KVRConferenceEventHandler::setDelegateToolbarMain(KVRToolbarMainDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateToolbarMain_ = view;
}
void KVRConferenceEventHandler::setDelegateMainStatusbarView(KVRMainStatusbarDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateMainStatusbarView_ = view;
}
void KVRConferenceEventHandler::setDelegateClientVideoBackView(KVRVideoWallDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateClientVideoBackView_ = view;
}
void KVRConferenceEventHandler::setDelegateWindowManagerView(KVRWindowManagerDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateWindowManagerView_ = view;
}
void KVRConferenceEventHandler::setDelegateChatView(KVRChatViewDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    textChatView_ = view;
}
void KVRConferenceEventHandler::setDelegateWebSahreBackView(KVRWebShareViewDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateWebSahreBackView_ = view;
}
void KVRConferenceEventHandler::setDelegateBoardBackView(KVRBoardBackViewDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateBoardBackView_ = view;
}
void KVRConferenceEventHandler::setDelegateBoardContainerView(KVRBoardContainerDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateboardContainerView_ = view;
}
void KVRConferenceEventHandler::setDelegateDocumentToolbarView(KVRDocumentToolbarDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateDocumentToolbarView_ = view;
}
void KVRConferenceEventHandler::setDelegateEnqueteView(KVREnqueteViewDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateEnqueteView_ = view;
}
void KVRConferenceEventHandler::setDelegateEnqueteAckView(KVREnqueteViewDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    delegateEnqueteAckView_ = view;
}
void KVRConferenceEventHandler::setNoticeMessageViewManager(KVRNoticeMessageDelegate* manager) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    _noticeMessageViewManager = manager;
}
void KVRConferenceEventHandler::setScreenRecorder(KVRScreenRecorderDelegate* recorder) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    _screenRecorder = recorder;
}
void KVRConferenceEventHandler::setChangeOwnerPresenter(KVRChangeOwnerPresenter* presenter) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    _changeOwnerController = presenter;
}
void KVRConferenceEventHandler::setDeviceInfoMaker(KVRDeviceInfoMakerDelegate* maker) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    deviceInfoMaker_ = maker;
}
// Media sinks may be swapped from any thread; the relay entry points copy the shared pointer under
// the same mutex and use the copy outside the lock.
void KVRConferenceEventHandler::setAudioPlayback(std::shared_ptr<KVRAudioOutputChannelManager> playback) {
    std::lock_guard lock(mediaSinkMutex_);
    audioPlayback_ = std::move(playback);
}
void KVRConferenceEventHandler::setRemoteVideoSink(std::shared_ptr<KVRRemoteVideoSink> sink) {
    std::lock_guard lock(mediaSinkMutex_);
    remoteVideoSink_ = std::move(sink);
}

void KVRConferenceEventHandler::setRemoteAudioSink(std::shared_ptr<KVRRemoteAudioSink> sink) {
    std::lock_guard lock(mediaSinkMutex_);
    remoteAudioSink_ = std::move(sink);
}
// The window is handed to the logout info controller as well, so that controller shows its
// count-down in the same window this slot points to.
void KVRConferenceEventHandler::setLogoutWindow(KVRLogoutWindowDelegate* window) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    logoutWindow_ = window;
    _logoutViewController->setWindow(window);
}

// Reads the "UID" entry of the configuration; the result is an empty string when there is no
// configuration or no such entry.
std::string KVRConferenceEventHandler::ownUserID() const {
    return room_.config ? room_.config->stringValue("UID").value_or("") : std::string();
}

// The speaking right is true only when a conference state exists and reports
// isClassLocAudioPermission; the main view is then told the role may have changed, even if the
// right itself stayed the same.
void KVRConferenceEventHandler::refreshSpeakingRight() {
    speakingRight_->set(room_.state && room_.state->isClassLocAudioPermission());
    // Whatever changes the right may change the user's standing too (owner, administrator, room record).
    if (delegateMainView_) delegateMainView_->roomRoleChanged();
}

// Runs body once after delay on the run loop. The timer callback checks the weak alive_ copy
// first, so a follow-up scheduled before destruction never runs against a dead handler. Example:
// after(timing_.ownerFollowUp, &KVRConferenceEventHandler::changedOwnerByRemoteTimer).
void KVRConferenceEventHandler::after(std::chrono::milliseconds delay, void (KVRConferenceEventHandler::*body)()) {
    std::weak_ptr<bool> alive = alive_;
    runLoop_->startTimer(delay, false, [this, alive, body] {
        if (auto a = alive.lock(); a && *a) (this->*body)();
    });
}

// Life cycle ---------------------------------------------------------------------------------------------

bool KVRConferenceEventHandler::startConference() {
    // exchange returns the previous value, so a second call returns true at once without
    // restarting the time check or arming a second tick timer.
    if (_initialized.exchange(true)) return true;
    if (room_.time) room_.time->startCheck();
    refreshSpeakingRight();
    // The repeating tick is the only thing that drains the server queue; it handles at most one
    // packet per timing_.tick, so a burst of n packets takes n ticks.
    tickTimer_ = runLoop_->startTimer(timing_.tick, true, [this] { serverPacketProcessor(); });
    return true;
}

// Ending the conference here only stops a recording that is running; the tick timer keeps firing
// until the destructor cancels it.
void KVRConferenceEventHandler::stopConference() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    stopRecord();
}

// Server events ------------------------------------------------------------------------------------------

void KVRConferenceEventHandler::serverAlarmPacket(const KVRControlPacket& packet) {
    // The copy is built and cut before taking the lock, so allocation and truncation do not hold
    // queueMutex_. Example: a payload of kMaxPayload + 10 bytes is queued with its last 10 bytes
    // dropped.
    KVRControlPacket copy{packet.command, packet.subCommand, packet.payload};
    // The reader never hands more than the largest payload, but the queue must not trust that.
    if (copy.payload.size() > KVRControlPacket::kMaxPayload) copy.payload.resize(KVRControlPacket::kMaxPayload);
    // queueMutex_ guards the deque shared by this producer, serverPacketProcessor and
    // queuedEventCount.
    std::lock_guard lock(queueMutex_);
    _arrServerPacket.push_back(std::move(copy));
}

// The count is a snapshot: other threads may add packets as soon as the lock is released.
size_t KVRConferenceEventHandler::queuedEventCount() const {
    std::lock_guard lock(queueMutex_);
    return _arrServerPacket.size();
}

// Runs on every tick. A packet is taken out under the lock and handled after the lock is released,
// so producers on other threads never wait for a handler to finish.
void KVRConferenceEventHandler::serverPacketProcessor() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // A handler showing a modal alert spins a nested loop in which this tick fires again; the event it
    // is working on must finish first, so the next waits in the queue.
    if (processing_) return;
    // The packet is moved into local storage so it stays valid while its handler runs, whatever
    // else happens to the queue meanwhile.
    std::optional<KVRControlPacket> packet;
    {
        std::lock_guard lock(queueMutex_);
        if (_arrServerPacket.empty()) return;
        packet = std::move(_arrServerPacket.front());
        _arrServerPacket.pop_front();
    }
    // processing_ stays set for the whole handler call, which is what makes a nested tick return
    // early.
    processing_ = true;
    std::weak_ptr<bool> alive = alive_;
    handlePacket(*packet);
    // The handler may run delegate code that ends with this object destroyed; processing_ is
    // written only after the flag confirms the handler still exists.
    if (auto a = alive.lock(); a && *a) processing_ = false;
}

void KVRConferenceEventHandler::handlePacket(const KVRControlPacket& packet) {
    // The payload is turned into text once and shared by every branch.
    const std::string text = packet.payloadText();
    using enum KVREventCommand;
    // Several command numbers lead to the same handler; numbers not listed are dropped without a
    // log. lleventAlarm alone also receives the sub-command and the text length.
    switch (static_cast<KVREventCommand>(packet.command)) {
        case UserEnterRoom: userEnterRoom(text); break;
        case UserExitRoom31:
        case UserExitRoom: userExitRoom(text); break;
        case UserLoggedInOtherSide:
        case UserLoggedInOtherSide83:
        case UserLoggedInOtherSide85:
        case UserLoggedInOtherSide102:
        case UserLoggedInOtherSide111: userLoggedInOtherSide(text); break;
        case ChangedConferenceInfo: changedCurrentConferenceInfo(text); break;
        case DocumentData: receivedDocumentDataFromMainServer(text); break;
        case KickoutByOwner: kickoutByOwner(text); break;
        case ClientData: receivedClientData(text); break;
        case LLEventAlarm: lleventAlarm(packet.subCommand, text, text.size()); break;
        default: break;
    }
}

// The first record carries the user ID and the sub-room number. Example: "alice\x012" calls
// remoteEnterRoom("alice", 2). An empty ID, a missing second field or a non-numeric one drops the
// event.
void KVRConferenceEventHandler::userEnterRoom(std::string_view payload) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    auto fields = firstRecordFields(payload);
    if (fields.size() < 2 || fields[0].empty()) return;
    if (!isNumber(fields[1])) {
        KVRLog("Event UserEnterRoom dropped: sub-room number is not a number");
        return;
    }
    const std::string& userID = fields[0];
    auto* ops = roomOps();
    // Every follow-up depends on the room ops accepting the entry; when there is no ops object, or
    // it refuses, nothing else changes.
    if (!ops || !ops->remoteEnterRoom(userID, kvr::leadingInteger(fields[1]))) return;
    refreshSpeakingRight();
    // The window manager reassigns video owners only when the learning view is present too,
    // matching the order used in userExitRoom.
    if (delegateLearningMainView_) {
        delegateLearningMainView_->addUser(userID);
        if (delegateWindowManagerView_) delegateWindowManagerView_->allocVideoOwner();
    }
    refreshChangeOwner();
    // An entering user may be the owner coming back, which stops the owner-away count-down.
    hideLogoutInfo();
}

// A second field gives the sub-room explicitly; without one, the event counts only for a user
// already in the user list, and the selected sub-room is assumed. Example: "bob" with bob listed
// and sub-room 3 selected exits bob from 3; "bob\x01-1" reads -1 and is dropped at the sign check
// below.
void KVRConferenceEventHandler::userExitRoom(std::string_view payload) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    auto fields = firstRecordFields(payload);
    if (fields.empty() || fields[0].empty()) return;
    const std::string userID = fields[0];
    const auto& users = room_.users;
    const auto& rooms = room_.rooms;
    int64_t subRoomNo = -1;
    if (fields.size() >= 2) {
        // A present but non-numeric sub-room field drops the event rather than falling back to the
        // selected sub-room.
        if (!isNumber(fields[1])) {
            KVRLog("Event UserExitRoom dropped: sub-room number is not a number");
            return;
        }
        subRoomNo = kvr::leadingInteger(fields[1]);
    } else {
        if (!users || !users->isExist(userID) || !rooms) return;
        subRoomNo = rooms->getSelectedSubRoomNo();
    }
    // A negative number, whether sent or reported by the room list, means no valid sub-room, so
    // nothing is changed.
    if (subRoomNo < 0) return;
    // Ownership is read before the exit is applied, so it reflects the standing the user had when
    // leaving.
    const bool wasOwner = rooms && rooms->isOwner(userID);
    if (auto* ops = roomOps()) ops->remoteExitRoom(userID, subRoomNo);
    refreshSpeakingRight();
    if (delegateLearningMainView_) {
        delegateLearningMainView_->removeAtUser(userID);
        if (delegateWindowManagerView_) delegateWindowManagerView_->allocVideoOwner();
    }
    // The owner leaving starts the count-down for participants and the deferred owner follow-up
    // for seminar rooms; anyone else leaving only refreshes the change-owner view.
    if (wasOwner) {
        showLogoutInfo();
        loggedOutRoomOwner();
    } else {
        refreshChangeOwner();
    }
}

// All five other-side login commands end the session through the same critical error; the payload
// is not read.
void KVRConferenceEventHandler::userLoggedInOtherSide(std::string_view) {
    criticalError(KVRStrings::text("IDS_STEAL_USERID"));
}

// Also reached from a trusted Kickout client command with an empty payload. The portal log is sent
// first, then the critical error is shown or posted to the main thread.
void KVRConferenceEventHandler::kickoutByOwner(std::string_view) {
    if (quilloraLog_) quilloraLog_->sendLog(KVRQuilloraLog::Workout);
    criticalError(KVRStrings::text("IDS_KICKED_OUT"));
}

// Parses the new state, applies it to a scratch object to learn what differs from the live state,
// applies it to the live state, and then notifies only the views affected by the differences. A
// parse failure is logged with its reason and changes nothing.
void KVRConferenceEventHandler::changedCurrentConferenceInfo(std::string_view payload) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    const auto& live = room_.state;
    if (!live) return;
    // A rejected text would compare the live state against defaults and fan out changes nobody made.
    auto state = KVRCurrentConferenceInfo::parseState(payload, true);
    if (!state) {
        KVRLog("Event ChangedConferenceInfo dropped: conference state %s", state.reason().c_str());
        return;
    }
    // The scratch object shares configuration, rooms and users with the live state, so its derived
    // getters compute the same way and differences come only from the parsed state.
    KVRCurrentConferenceInfo scratch(room_.config, room_.rooms, room_.users);
    scratch.applyState(*state);
    const bool modeChanged = live->getConfMode() != scratch.getConfMode();
    const bool ownerChanged = live->getOwnerID() != scratch.getOwnerID();
    const bool adminChanged = live->getAdminID() != scratch.getAdminID();
    // Taken before applyState so the grant and cancel notices below can compare the old and new
    // administrator standing.
    const bool wasAdmin = live->isClassAdmin();
    // The audio, document and chat sets are compared by number of entries: 2 IDs before and 3
    // after marks a change.
    const bool audioChanged = live->dicAudioIDs().size() != scratch.dicAudioIDs().size();
    const bool docChanged = live->dicDocIDs().size() != scratch.dicDocIDs().size();
    const bool chatSetChanged = live->dicChatIDs().size() != scratch.dicChatIDs().size();
    const bool chatSwitchChanged = live->getChatOnOff() != scratch.getChatOnOff();
    const bool enqueteChanged = live->getEnqueteValue() != scratch.getEnqueteValue();
    // Zoom is compared by index, not by raw value, so two raw values that map to the same index
    // raise no change.
    const bool zoomChanged = KVRCurrentConferenceInfo::zoomIndexFromValue(live->getBoardZoom()) !=
                             KVRCurrentConferenceInfo::zoomIndexFromValue(scratch.getBoardZoom());

    // Applied only after every comparison, so everything from here on reads the new state.
    live->applyState(*state);

    const auto& config = room_.config;
    const std::string uid = ownUserID();
    // The right depends on the owner, the audio set and the room type: whatever changed, it is re-read.
    refreshSpeakingRight();

    if (ownerChanged) changedOwnerByRemote();
    if (adminChanged) changedAdminByRemote();
    if (modeChanged) {
        // The room view toggles its close-up: it is asked only when the close-up must change, so a
        // mode change that keeps the close-up does not end it.
        if (live->getConfMode() & 0x20) {
            auto id = live->getEnlargeVideoID();
            if (!isRunningEnlargeVideo(id)) enlargeVideo(id, id);
        } else if (isRunningEnlargeVideo(std::string())) {
            enlargeVideo(std::nullopt, std::nullopt);
        }
        if (delegateLearningMainView_) {
            delegateLearningMainView_->changedConferenceMode();
            delegateLearningMainView_->changedScreenType();
        }
    }
    if (chatSwitchChanged || chatSetChanged) changedChatPermission();
    if (audioChanged) {
        changedAudioPermission();
        // The notice depends on this user's own permission in the new state, so any change in the
        // count shows either a grant or a cancel to this user.
        notice(live->isHasAudioPermission(uid) ? KVRNoticeType::AudioShareGrant : KVRNoticeType::AudioShareCancel);
    }
    if (docChanged) {
        changedDrawingPermission();
        if (delegateToolbarMain_) delegateToolbarMain_->changedConferenceMode();
        if (delegateDocumentToolbarView_) delegateDocumentToolbarView_->changedPermission();
        notice(live->isHasDocPermission(uid) ? KVRNoticeType::DocShareGrant : KVRNoticeType::DocShareCancel);
    }
    if (enqueteChanged) {
        // A client with poll control permission updates the poll panel; any other client updates
        // the answer panel.
        auto* panel = config && config->isHasEnqueteCtrlPermission() ? delegateEnqueteView_ : delegateEnqueteAckView_;
        if (panel) panel->changedEnquete();
    }
    if (adminChanged) {
        const bool isAdmin = live->isClassAdmin();
        // Notices are shown only on a real transition; a change of administrator that leaves this
        // user's standing as it was still refreshes the views through changedAdmin.
        if (isAdmin && !wasAdmin) notice(KVRNoticeType::ConfChairGrant);
        if (!isAdmin && wasAdmin) notice(KVRNoticeType::ConfChairCancel);
        changedAdmin();
    }
    if (zoomChanged) {
        if (delegateboardContainerView_)
            delegateboardContainerView_->setZoomIndex(
                KVRCurrentConferenceInfo::zoomIndexFromValue(live->getBoardZoom()));
        changedContentZoom();
        if (delegateBoardBackView_) delegateBoardBackView_->setZoomButton();
    }
}

// The first field selects the kind. Type 19 needs at least five fields and becomes
// documentChanged(kind, title, page, file); for example "19\x011\x01T\x01P\x01F" passes 1, "T",
// "P" and "F". Type 22 needs at least two fields and sends the web-share view to fields[1]. Any
// other type, or too few fields, is ignored.
void KVRConferenceEventHandler::receivedDocumentDataFromMainServer(std::string_view payload) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    auto fields = kvr::split(payload, "\x01");
    const auto type = kvr::leadingInteger(fields[0]);
    if (type == 19 && fields.size() > 4) {
        documentChanged(kvr::leadingInteger(fields[1]), fields[2], fields[3], fields[4]);
    } else if (type == 22 && fields.size() > 1) {
        if (delegateWebSahreBackView_) delegateWebSahreBackView_->goURL(fields[1]);
    }
}

void KVRConferenceEventHandler::documentChanged(int64_t kind, const std::string& title, const std::string& pageName,
                                                const std::string& fileName) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (boardContents_) boardContents_->documentChanged(kind, title, pageName, fileName);
}

// The board content controller is shared; the handler forwards content actions to it and does
// nothing while it is unset.
void KVRConferenceEventHandler::setBoardContents(std::shared_ptr<KVRBoardContentController> contents) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    boardContents_ = std::move(contents);
}

// The reply's first field is a request code that picks the panel; the second field, or "Unknown
// Error" when there is none, is passed on with the sub-command. Codes other than the four listed
// are dropped.
void KVRConferenceEventHandler::lleventAlarm(uint16_t subCommand, std::string_view data, size_t size) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // size is clamped to the text length, so a size larger than the data cannot read past it;
    // empty data returns at once.
    data = data.substr(0, std::min(size, data.size()));
    if (data.empty()) return;
    auto fields = kvr::split(data, "\x01");
    const auto request = kvr::leadingInteger(fields[0]);
    KVREnqueteViewDelegate* panel = nullptr;
    using enum KVRControlRequest;
    if (request == code(SendEnqueteRegister) || request == code(SendQuilloraDocLog) ||
        request == code(PortalRequest897))
        panel = delegateEnqueteView_;
    else if (request == code(SendEnqueteAnswer))
        panel = delegateEnqueteAckView_;
    if (!panel) return;
    panel->alarmQuilloraData(request, subCommand, fields.size() > 1 ? fields[1] : std::string("Unknown Error"));
}

// Client commands ----------------------------------------------------------------------------------------

bool KVRConferenceEventHandler::isTrustedSender(const std::string& userID) const {
    if (const auto& rooms = room_.rooms; rooms && rooms->isOwner(userID)) return true;
    if (const auto& info = room_.state; info && !userID.empty() && info->getAdminID() == userID) return true;
    if (const auto& users = room_.users) {
        if (KVRUserTypes::isLecturer(users->getUserType(userID))) return true;
    }
    return false;
}

// Parses one client command and acts on it by code. Requests become notices naming the sender,
// device messages go to the device maker or the video wall, and a malformed command is logged with
// its size and reason and then dropped.
void KVRConferenceEventHandler::receivedClientData(std::string_view payload) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    auto cmd = KVRClientCommand::parse(payload);
    if (!cmd) {
        KVRLog("Client command of %zu bytes dropped : %s", payload.size(), cmd.reason().c_str());
        return;
    }
    using enum KVRClientCommandCode;
    switch (cmd->command) {
        case ChairRequest: notice(KVRNoticeType::RqstConfChair, cmd->senderID); break;
        case DocShareRequest: notice(KVRNoticeType::RqstDocShare, cmd->senderID); break;
        case SpeakRequestNotice: notice(KVRNoticeType::RqstAudioShare, cmd->senderID); break;
        case AskDeviceInfo: sendDeviceInfo(cmd->senderID); break;
        // Changing this client's devices and putting it out are the only commands gated on
        // isTrustedSender; every other command is acted on whoever sent it.
        case ChangeDevice:
            if (!isTrustedSender(cmd->senderID)) {
                KVRLog("Client command ChangeDevice from %s ignored: sender may not change devices",
                       cmd->senderID.c_str());
                break;
            }
            if (deviceInfoMaker_) deviceInfoMaker_->setChangeDeviceInfo(cmd->senderID, cmd->data);
            break;
        case DeviceInfo:
        // One block serves both device messages, since both need the video wall and pass the same
        // sender and data.
        case DeviceChangeReport: {
            if (!delegateClientVideoBackView_) break;
            if (cmd->command == DeviceInfo)
                delegateClientVideoBackView_->receivedDeviceInfo(cmd->senderID, cmd->data);
            else
                delegateClientVideoBackView_->receivedDeviceChangeInfo(cmd->senderID, cmd->data);
            break;
        }
        case ShareFileListChanged:
            if (delegateWindowManagerView_) delegateWindowManagerView_->refreshShareFileList();
            break;
        case PrivateMessage:
            if (_noticeMessageViewManager) _noticeMessageViewManager->receivedMessage(cmd->senderID, cmd->data);
            break;
        case Kickout:
            if (!isTrustedSender(cmd->senderID)) {
                KVRLog("Client command Kickout from %s ignored: sender may not put users out", cmd->senderID.c_str());
                break;
            }
            // Reuses the server kickout path: kickoutByOwner does not read its payload, so an
            // empty one is passed.
            kickoutByOwner({});
            break;
        default: break;  // LectureRequest, BoardWriteRequest, SpeakRequest, PushToTalk, unknown numbers: nothing to do
    }
}

// Answers an AskDeviceInfo by sending this client's device description back to the asker; without
// a device maker an empty string is sent.
bool KVRConferenceEventHandler::sendDeviceInfo(const std::string& userID) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    const std::string info = deviceInfoMaker_ ? deviceInfoMaker_->getDeviceInfo() : std::string();
    return control_->sendToClientEx(userID, KVRClientCommandCode::DeviceInfo, info);
}

// Returns false when there is no control object. This overload sends no data at all
// (std::nullopt), which is not the same as the empty data the overload below can send.
bool KVRConferenceEventHandler::sendClientCommand(const std::string& userID, KVRClientCommandCode command) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    return control_ && control_->sendToClientEx(userID, command, std::nullopt);
}
bool KVRConferenceEventHandler::sendClientCommand(const std::string& userID, KVRClientCommandCode command,
                                                  std::string_view data) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    return control_ && control_->sendToClientEx(userID, command, data);
}

// Speaking and board-write requests go to the current sub-room owner; without a room list nothing
// is sent and false is returned.
bool KVRConferenceEventHandler::requestAudioPermission() {
    const auto& rooms = room_.rooms;
    if (!rooms) return false;
    return control_->sendToClientEx(rooms->getOwnerID(), KVRClientCommandCode::SpeakRequest, std::nullopt);
}

bool KVRConferenceEventHandler::requestDocWritePermission() {
    const auto& rooms = room_.rooms;
    if (!rooms) return false;
    return control_->sendToClientEx(rooms->getOwnerID(), KVRClientCommandCode::BoardWriteRequest, std::nullopt);
}

// Needs control permission and a target other than this user. The toggle is applied locally, the
// whole conference info is sent, and the views are refreshed; the result is true whether or not
// the send succeeded.
bool KVRConferenceEventHandler::toggleMicPermission(const std::string& userID) {
    const auto& info = room_.state;
    const auto& config = room_.config;
    if (!info || !config || !info->isClassCtrlPermission() || config->isMyID(userID)) return false;
    info->toggleMicPermission(userID);
    sendConfInfo();
    changedAudioPermission();
    return true;
}

bool KVRConferenceEventHandler::toggleDrawingPermission(const std::string& userID) {
    const auto& info = room_.state;
    const auto& config = room_.config;
    if (!info || !config || !info->isClassCtrlPermission() || config->isMyID(userID)) return false;
    info->toggleDrawingPermission(userID);
    sendConfInfo();
    changedDrawingPermission();
    return true;
}

// Returns false without control permission or when the mode is unchanged. The new mode is applied
// locally and sent; if the send fails the previous mode is restored and a warning shown. Example:
// mode 1 set to 3 with a failed send goes back to 1 and no view is notified.
bool KVRConferenceEventHandler::setConferenceMode(int64_t mode) {
    const auto& info = room_.state;
    if (!info || !info->isClassCtrlPermission()) return false;
    const int64_t previous = info->getConfMode();
    if (previous == mode) return false;
    info->setConfMode(mode);
    if (!sendConfInfo()) {
        info->setConfMode(previous);
        waringError(KVRStrings::text("IDS_FAILED_SET_ROOMENV"));
        return false;
    }
    changedConferenceMode();
    return true;
}

// Follows the same pattern as setConferenceMode: apply locally, send, and on failure restore the
// previous screen type and warn.
bool KVRConferenceEventHandler::setScreenType(int64_t type) {
    const auto& info = room_.state;
    if (!info || !info->isClassCtrlPermission()) return false;
    const int64_t previous = info->getClassScreenType();
    if (previous == type) return false;
    info->setClassScreenType(type);
    if (!sendConfInfo()) {
        info->setClassScreenType(previous);
        waringError(KVRStrings::text("IDS_FAILED_SET_ROOMENV"));
        return false;
    }
    changedScreenType();
    return true;
}

// Sends the full serialized state, never a delta; false without a state.
bool KVRConferenceEventHandler::sendConfInfo() {
    const auto& info = room_.state;
    return info && control_->setConfInfo(info->getInfo());
}

// Broadcast to the selected sub-room rather than to a single user.
bool KVRConferenceEventHandler::sendShareFileListChanged() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    const auto& rooms = room_.rooms;
    return rooms && control_->sendToClient(rooms->getSelectedSubRoomNo(), KVRClientCommandCode::ShareFileListChanged,
                                           std::nullopt);
}

bool KVRConferenceEventHandler::isQuilloraSeminarType() const {
    return KVRQuilloraLog::isSeminarType(room_.config.get());
}

// Owner and administrator follow-ups -----------------------------------------------------------------------

void KVRConferenceEventHandler::changedOwnerByRemote() {
    if (!isQuilloraSeminarType()) return;
    after(timing_.ownerFollowUp, &KVRConferenceEventHandler::changedOwnerByRemoteTimer);
}

// Re-reads the selected sub-room from the server before taking on its owner. A failed refresh is a
// protocol error that ends the session; otherwise the state's owner becomes the room list's owner
// while the administrator stays.
void KVRConferenceEventHandler::changedOwnerByRemoteTimer() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    const auto& rooms = room_.rooms;
    const auto& info = room_.state;
    if (!rooms || !info || !rooms->getSelectedSubRoomInfo()) return;
    const int64_t roomNo = rooms->getSelectedSubRoomNo();
    auto* ops = roomOps();
    if (!ops || !ops->refreshSubRoomInfo(roomNo)) {
        KVRLog("Failed to update room info => room no : %lld", static_cast<long long>(roomNo));
        criticalError(KVRStrings::text("IDS_ERR_SERVER_PROTOCOL"));
        return;
    }
    info->changeOwner(rooms->getOwnerID(), info->getAdminID());
    refreshSpeakingRight();
    allocVideoOwner();
    refreshChangeOwner();
    hideLogoutInfo();
}

// The opposite of the owner path: this refresh runs only in rooms that are not seminar type, and
// it runs at once.
void KVRConferenceEventHandler::changedAdminByRemote() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (isQuilloraSeminarType()) return;
    if (delegateWindowManagerView_) delegateWindowManagerView_->refreshUserList();
    if (delegateToolbarMain_) delegateToolbarMain_->setControlStatus();
    if (delegateBoardBackView_) delegateBoardBackView_->changedAdmin();
    if (delegateWebSahreBackView_) delegateWebSahreBackView_->changedPermission();
}

// Only seminar rooms act when the owner leaves, again after timing_.ownerFollowUp.
void KVRConferenceEventHandler::loggedOutRoomOwner() {
    if (!isQuilloraSeminarType()) return;
    after(timing_.ownerFollowUp, &KVRConferenceEventHandler::loggedOutRoomOwnerTimer);
}

// Only a lecturer client takes over, and only when no other main lecturer is present. It refreshes
// the sub-room, makes itself administrator beside the old owner, and sends the new state to
// everyone.
void KVRConferenceEventHandler::loggedOutRoomOwnerTimer() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    const auto& config = room_.config;
    const auto& rooms = room_.rooms;
    const auto& users = room_.users;
    const auto& info = room_.state;
    if (!config || !rooms || !info) return;
    if (!KVRUserTypes::isLecturer(config->getUserType())) return;
    const std::string uid = config->stringValue("UID").value_or("");
    // Another lecturer present keeps the room; this client itself is listed too and does not count.
    if (users) {
        // The user list also holds this client, so it is skipped by comparing against the own UID;
        // otherwise a lecturer would always find itself and never take over.
        for (const auto& u : users->arrUserList())
            if (KVRUserTypes::isMainLecturer(u->userType()) && u->userID() != uid) return;
    }
    if (!rooms->getSelectedSubRoomInfo()) return;
    // The owner ID is read before the refresh, which may replace what the room list reports.
    const std::string oldOwner = rooms->getOwnerID();
    const int64_t roomNo = rooms->getSelectedSubRoomNo();
    auto* ops = roomOps();
    if (!ops || !ops->refreshSubRoomInfo(roomNo)) {
        KVRLog("Failed to update room info => room no : %lld", static_cast<long long>(roomNo));
        criticalError(KVRStrings::text("IDS_ERR_SERVER_PROTOCOL"));
        return;
    }
    info->changeOwner(oldOwner, uid);
    refreshSpeakingRight();
    allocVideoOwner();
    sendConfInfo();
    refreshChangeOwner();
}

// Only participants see the count-down; it is started with the room name from the "RNM" entry, or
// an empty name when that entry is missing.
void KVRConferenceEventHandler::showLogoutInfo() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    const auto& config = room_.config;
    if (!config || !KVRUserTypes::isParticipant(config->getUserType())) return;
    _logoutViewController->start(config->stringValue("RNM").value_or(""));
}

// Stops the count-down only when it is running and the user list reports an owner present again;
// otherwise it is left as it is.
void KVRConferenceEventHandler::hideLogoutInfo() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    const auto& users = room_.users;
    // The owner is back: the count-down stops as well, or the lecture would still end at 0.
    if (_logoutViewController->isStarted() && users && users->isExistOwner()) _logoutViewController->stop();
}

// Seminar rooms only: reassigns video owners and refreshes the user list, chat and web-share
// permissions.
void KVRConferenceEventHandler::allocVideoOwner() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (!isQuilloraSeminarType()) return;
    // The chat asks on its own: a room without a window manager (the bot) still has one.
    if (textChatView_) textChatView_->changedChatPermission();
    if (!delegateWindowManagerView_) return;
    delegateWindowManagerView_->allocVideoOwner();
    delegateWindowManagerView_->refreshUserList();
    delegateWindowManagerView_->changedChatPermission();
    if (delegateWebSahreBackView_) delegateWebSahreBackView_->changedPermission();
}

void KVRConferenceEventHandler::refreshChangeOwner() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (_changeOwnerController) _changeOwnerController->refresh();
}

// Without an explicit user, the notice names this client's own ID.
void KVRConferenceEventHandler::notice(KVRNoticeType type) { notice(type, ownUserID()); }

void KVRConferenceEventHandler::notice(KVRNoticeType type, const std::string& userID) {
    if (_noticeMessageViewManager) _noticeMessageViewManager->normalMessage(type, userID);
}

// Fan-out ------------------------------------------------------------------------------------------------

void KVRConferenceEventHandler::changedConferenceMode() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateLearningMainView_) delegateLearningMainView_->changedConferenceMode();
    if (delegateToolbarMain_) delegateToolbarMain_->changedConferenceMode();
}
void KVRConferenceEventHandler::changedScreenType() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateLearningMainView_) delegateLearningMainView_->changedScreenType();
}
void KVRConferenceEventHandler::changedAdmin() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateClientVideoBackView_) delegateClientVideoBackView_->changedAdmin();
    if (delegateWindowManagerView_) delegateWindowManagerView_->refreshUserList();
    if (delegateBoardBackView_) delegateBoardBackView_->changedAdmin();
    if (delegateToolbarMain_) delegateToolbarMain_->changedAdmin();
    if (delegateMainStatusbarView_) delegateMainStatusbarView_->changedAdmin();
}
void KVRConferenceEventHandler::startedAutoRecord() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateToolbarMain_) delegateToolbarMain_->startedAutoRecord();
    if (delegateMainStatusbarView_) delegateMainStatusbarView_->setRecordControlStatus();
}
void KVRConferenceEventHandler::setRecordControlStatus() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateToolbarMain_) delegateToolbarMain_->setControlStatus();
    if (delegateMainStatusbarView_) delegateMainStatusbarView_->setRecordControlStatus();
}
void KVRConferenceEventHandler::changedChatPermission() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateWindowManagerView_) delegateWindowManagerView_->changedChatPermission();
    if (textChatView_) textChatView_->changedChatPermission();
}
// The speaking right is re-read before the window manager is checked, so it is updated even in a
// room without one.
void KVRConferenceEventHandler::changedAudioPermission() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    refreshSpeakingRight();
    if (!delegateWindowManagerView_) return;
    delegateWindowManagerView_->refreshUserList();
    delegateWindowManagerView_->changedAudioPermission();
}
void KVRConferenceEventHandler::changedDrawingPermission() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (!delegateWindowManagerView_) return;
    delegateWindowManagerView_->refreshUserList();
    delegateWindowManagerView_->changedDrawingPermission();
}
void KVRConferenceEventHandler::enlargeVideo(const std::optional<std::string>& userID,
                                             const std::optional<std::string>& alias) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateLearningMainView_) delegateLearningMainView_->enlargeVideo(userID, alias);
}
// False when there is no learning view, as if no close-up were running.
bool KVRConferenceEventHandler::isRunningEnlargeVideo(const std::string& userID) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    return delegateLearningMainView_ && delegateLearningMainView_->isRunningEnlargeVideo(userID);
}

// Errors and closing -------------------------------------------------------------------------------------

void KVRConferenceEventHandler::criticalError(const std::string& text) {
    if (runLoop_ && !runLoop_->isMainThread()) {
        std::weak_ptr<bool> alive = alive_;
        runLoop_->post([this, alive, text] {
            if (auto a = alive.lock(); a && *a) criticalError(text);
        });
        return;
    }
    if (delegateMainView_) delegateMainView_->criticalError(text);
}
void KVRConferenceEventHandler::waringError(const std::string& text) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateMainView_) delegateMainView_->waringError(text);
}
void KVRConferenceEventHandler::appClose() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateMainView_) delegateMainView_->AppClose();
}
void KVRConferenceEventHandler::appCloseEx() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateMainView_) delegateMainView_->AppCloseEx();
}
void KVRConferenceEventHandler::startProgressIndicator() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateMainView_) delegateMainView_->startProgressIndicator();
}
void KVRConferenceEventHandler::stopProgressIndicator() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateMainView_) delegateMainView_->stopProgressIndicator();
}

// Relay entry points -------------------------------------------------------------------------------------

void KVRConferenceEventHandler::receivedVideoData(std::span<const uint8_t> datagram, const KVRRelayAddress&) {
    if (!_initialized) return;
    std::shared_ptr<KVRRemoteVideoSink> sink;
    {
        std::lock_guard lock(mediaSinkMutex_);
        sink = remoteVideoSink_;
    }
    if (!sink) return;
    // The relay client checked the lengths already; a datagram that still does not read is not passed on.
    auto decoded = KVRRelayPacket::decode(datagram);
    if (!decoded) return;
    sink->receivedVideoPayload(decoded->header.userID, decoded->payload);
}

// A per-user audio sink, when one is set, takes the datagram instead of the shared playback;
// exactly one of the two receives it, and neither when both are unset.
void KVRConferenceEventHandler::receivedAudioData(std::span<const uint8_t> datagram, const KVRRelayAddress&) {
    if (!_initialized) return;
    std::shared_ptr<KVRAudioOutputChannelManager> playback;
    std::shared_ptr<KVRRemoteAudioSink> perUser;
    {
        std::lock_guard lock(mediaSinkMutex_);
        playback = audioPlayback_;
        perUser = remoteAudioSink_;
    }
    if (perUser)
        perUser->receivedAudioData(datagram);
    else if (playback)
        playback->receivedAudioData(datagram);
}

// Text is queued here and delivered on the main thread by deliverText, in arrival order.
void KVRConferenceEventHandler::receivedTextData(std::span<const uint8_t> datagram, const KVRRelayAddress& from) {
    if (!_initialized) return;
    textQueue_.push(datagram, from);
}

void KVRConferenceEventHandler::receivedDocmentData(std::span<const uint8_t> datagram, const KVRRelayAddress& from) {
    if (!_initialized) return;
    // A doc datagram must reach at least the two bytes of the drawing mode, that is
    // kRelayHeaderSize + 324 bytes; anything shorter is logged and dropped before it is queued.
    if (datagram.size() < kRelayHeaderSize + kDocDrawModeOffset + 2) {
        KVRLog("Doc datagram of %zu bytes dropped: too short for a doc packet", datagram.size());
        return;
    }
    // The drain keeps arrival order; the board and the web view are main-thread objects.
    docQueue_.push(datagram, from);
}

void KVRConferenceEventHandler::deliverText(const KVRRelayDatagramQueue::Item& item) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (textChatView_) textChatView_->onReceivedTextData(item.datagram, item.from);
}

// Skips the relay header and reads the drawing mode. A web-scroll datagram goes to the web-share
// view and is dropped when either coordinate cannot be read; any other mode hands the whole body,
// without the header, to the board.
void KVRConferenceEventHandler::deliverDoc(const std::vector<uint8_t>& datagram) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // The subspan is in range because receivedDocmentData refused anything shorter than the header
    // plus the mode.
    auto doc = std::span<const uint8_t>(datagram).subspan(kRelayHeaderSize);
    KVRByteReader reader(doc);
    reader.seek(kDocDrawModeOffset);
    const auto mode = reader.u16();
    if (mode && *mode == kDrawModeWebScroll) {
        reader.seek(kDocScrollXOffset);
        const auto x = reader.i32();
        const auto y = reader.i32();
        if (!x || !y) {
            KVRLog("Web scroll datagram dropped: point missing");
            return;
        }
        if (delegateWebSahreBackView_) delegateWebSahreBackView_->scrollToByRemote(*x, *y);
        return;
    }
    if (delegateboardContainerView_) delegateboardContainerView_->drawByRemote(doc);
}

// Forwarding ---------------------------------------------------------------------------------------------

void KVRConferenceEventHandler::setDelegateExrenVideoWindow(const std::string& userID,
                                                            KVRExternVideoWindowDelegate* mirror) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateClientVideoBackView_) delegateClientVideoBackView_->setDelegateExrenVideoWindow(userID, mirror);
}
// Seminar rooms keep their close-up views in the window manager; other rooms keep them in the
// video wall.
void KVRConferenceEventHandler::setDelegateEnlargeVideoView(const std::string& userID,
                                                            KVREnlargeVideoViewDelegate* view) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (isQuilloraSeminarType()) {
        if (delegateWindowManagerView_) delegateWindowManagerView_->setDelegateEnlargeVideoView(userID, view);
    } else if (delegateClientVideoBackView_) {
        delegateClientVideoBackView_->setDelegateEnlargeVideoView(userID, view);
    }
}
// Routed by room type in the same way as setDelegateEnlargeVideoView.
void KVRConferenceEventHandler::showUserMenu(const std::string& userID, KVRPoint point) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (isQuilloraSeminarType()) {
        if (delegateWindowManagerView_) delegateWindowManagerView_->showQLSeminarVideoMenu(userID, point);
    } else if (delegateClientVideoBackView_) {
        delegateClientVideoBackView_->showUserMenu(userID, point);
    }
}
void KVRConferenceEventHandler::showUserMenuFromExVideo(const std::string& userID, KVRPoint point) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateClientVideoBackView_) delegateClientVideoBackView_->showUserMenuFromExVideo(userID, point);
}
void KVRConferenceEventHandler::enlargeVideo() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (!isQuilloraSeminarType()) return;
    if (delegateWindowManagerView_) delegateWindowManagerView_->enlargeVideo();
}
void KVRConferenceEventHandler::showWindow(int panel, bool show) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateWindowManagerView_) delegateWindowManagerView_->showWindow(panel, show);
}
void KVRConferenceEventHandler::toggleShowWindow(int panel) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateWindowManagerView_) delegateWindowManagerView_->toggleShowWindow(panel);
}
bool KVRConferenceEventHandler::isShowWindow(int panel) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    return delegateWindowManagerView_ && delegateWindowManagerView_->isShowWindow(panel);
}
void KVRConferenceEventHandler::toggleFullVideo() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateWindowManagerView_) delegateWindowManagerView_->toggleFullVideo();
}
void KVRConferenceEventHandler::toggleChatWindow() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateWindowManagerView_) delegateWindowManagerView_->toggleChatWindow();
}
void KVRConferenceEventHandler::toggleExternVideoWindow() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateClientVideoBackView_) delegateClientVideoBackView_->toggleExternVideoWindow();
}
void KVRConferenceEventHandler::restartLocalCamera() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateClientVideoBackView_) delegateClientVideoBackView_->restartLocalCamera();
}
void KVRConferenceEventHandler::showLLStudyInfo(int64_t pageKind) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // A portal page opener, when set, takes over the request and the video wall is not asked.
    if (portalPageOpener_) return portalPageOpener_(pageKind);
    if (delegateClientVideoBackView_) delegateClientVideoBackView_->showLLStudyInfo(pageKind);
}
// Clears the low four bits of the conference mode first, for example 0x25 becomes 0x20, through
// setConferenceMode with its permission check. The page is then uploaded when a converting
// uploader exists; otherwise the poll view is told afterwards that the page stayed local or, when
// the uploader is busy, that sharing failed.
void KVRConferenceEventHandler::shareEnqueteContent(const std::string& path, const std::string& pageTitle) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (const auto& info = room_.state) {
        const int64_t mode = info->getConfMode();
        if ((mode & 0xF) != 0) setConferenceMode(mode & ~int64_t{0xF});
    }
    // The page goes to the file server like any board page; the poll view hears the upload's result.
    KVRContentShareResult immediate = KVRContentShareResult::LocalOnly;
    const auto uploader = contentUploader();
    if (uploader && uploader->canConvert()) {
        // On a successful upload request nothing is posted here; the poll view learns the outcome
        // from the upload itself.
        if (uploadContentFileWithType(KVRContentUploaderController::PollPages, path)) return;
        KVRLog("poll page %s (%s) not shared: the uploader is busy", path.c_str(), pageTitle.c_str());
        immediate = KVRContentShareResult::Failed;
    } else {
        // Without a file server client, or without a converter to make a board page of it (a headless
        // participant), the page stays on this machine, which is enough to register.
        KVRLog("poll page %s (%s) kept locally: not uploaded", path.c_str(), pageTitle.c_str());
    }
    std::weak_ptr<bool> alive = alive_;
    // Posted rather than called directly, so the poll view hears the result only after this call
    // has returned, as it would for an upload.
    runLoop_->post([this, alive, immediate] {
        if (alive.expired()) return;
        if (delegateEnqueteView_) delegateEnqueteView_->shareCompleted(immediate);
    });
}
void KVRConferenceEventHandler::sendMessage(const std::string& userID) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (_noticeMessageViewManager) _noticeMessageViewManager->sendMessage(userID);
}
void KVRConferenceEventHandler::pushTalkStatusChanged() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    refreshSpeakingRight();
    if (delegateMainStatusbarView_) delegateMainStatusbarView_->pushTalkStatusChanged();
}
void KVRConferenceEventHandler::addNewWhiteboard() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (boardContents_) boardContents_->addNewWhiteboard();
}
void KVRConferenceEventHandler::shareCurrentContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (boardContents_) boardContents_->shareCurrentContent();
}
void KVRConferenceEventHandler::selectedContent(const std::string& fileName) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (boardContents_) boardContents_->selectedContent(fileName);
}
void KVRConferenceEventHandler::deleteContentGroup(const std::string& title) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (boardContents_) boardContents_->deleteContentGroup(title);
}
void KVRConferenceEventHandler::deleteContentPage(const std::string& title, const std::string& fileName) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (boardContents_) boardContents_->deleteContentPage(title, fileName);
}
void KVRConferenceEventHandler::clearAllData() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateboardContainerView_) delegateboardContainerView_->clearAllData();
}
void KVRConferenceEventHandler::changedContentZoom() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateboardContainerView_) delegateboardContainerView_->changedZoom();
}
void KVRConferenceEventHandler::changedContentTool() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateboardContainerView_) delegateboardContainerView_->changedContentTool();
}
void KVRConferenceEventHandler::saveContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateboardContainerView_) delegateboardContainerView_->saveContent();
}
void KVRConferenceEventHandler::printContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateboardContainerView_) delegateboardContainerView_->printContent();
}
void KVRConferenceEventHandler::undoContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateboardContainerView_) delegateboardContainerView_->undoContent();
}
void KVRConferenceEventHandler::redoContent() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (delegateboardContainerView_) delegateboardContainerView_->redoContent();
}
void KVRConferenceEventHandler::startOndemandRecord(bool start) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (_screenRecorder) _screenRecorder->startOndemandRecord(start);
}
void KVRConferenceEventHandler::startRecordEx() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (_screenRecorder) _screenRecorder->startRecordEx();
}
void KVRConferenceEventHandler::startRecord() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (_screenRecorder) _screenRecorder->startRecord();
}
void KVRConferenceEventHandler::stopRecord() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // Stopping is asked only while recording, so stopConference on an idle recorder does nothing.
    if (_screenRecorder && _screenRecorder->isRecording()) _screenRecorder->stopRecord();
}
bool KVRConferenceEventHandler::isRecording() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    return _screenRecorder && _screenRecorder->isRecording();
}
bool KVRConferenceEventHandler::isSavingRecording() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    return _screenRecorder && _screenRecorder->isSaving();
}
// With no board container there is nothing to upload, which counts as success; uploadChatLog
// treats a missing chat view the same way.
bool KVRConferenceEventHandler::uploadDocShareFile() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    return !delegateboardContainerView_ || delegateboardContainerView_->uploadDocShareFile();
}
bool KVRConferenceEventHandler::uploadChatLog() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    return !textChatView_ || textChatView_->uploadChatLog();
}
void KVRConferenceEventHandler::showChangeOwnerView() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (_changeOwnerController) _changeOwnerController->showChangeOwnerView();
}

// Swaps the board and the seminar video between their two containers. Both views are fetched
// before the swap, and _isVBChangedPostion records which arrangement is shown, so two calls
// restore the first layout; without both delegates nothing changes.
void KVRConferenceEventHandler::changeVBPosition() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    if (!delegateBoardBackView_ || !delegateWindowManagerView_) return;
    KVRRoomPanelView* board = delegateBoardBackView_->getContainerView();
    KVRRoomPanelView* video = delegateWindowManagerView_->getSeminarVideoView();
    if (_isVBChangedPostion) {
        _isVBChangedPostion = false;
        delegateBoardBackView_->changeToView(board);
        delegateWindowManagerView_->changeToSeminarVideoView(video);
    } else {
        _isVBChangedPostion = true;
        delegateWindowManagerView_->changeToSeminarVideoView(board);
        delegateBoardBackView_->changeToView(video);
    }
}
