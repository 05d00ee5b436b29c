/*
 * Drives the client from launch to exit: a repeating timer watches the launch parameters, initWork
 * builds the room's objects through the factory, and start and startQuillora connect, log in,
 * enter the room and start the conference step by step, closing on a failed step. state_ moves
 * from Loaded through Watching, Starting and InRoom to Closing and Closed, and each entry point
 * checks it so nothing runs twice or out of order. The close paths reach stopAndExit and
 * terminate, which picks the exit code and quits the run loop; uploads and a recording's save can
 * pause a close, and their completions continue it. Timer and callback lambdas check the shared
 * alive_ flag, so late ticks after destruction do nothing.
 */
#include "conference/KVRMainView.h"

#include <algorithm>
#include <atomic>

#include "app/KVRConferenceTime.h"
#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "audio/KVRSoundCardDevice.h"
#include "board/KVRBoardContentController.h"
#include "conference/KVRConferenceHandler.h"
#include "conference/KVRMainViewDelegate.h"
#include "platform/KVRAlerts.h"
#include "platform/KVRHotKeys.h"
#include "portal/KVRQuilloraLog.h"
#include "room/KVRConferenceShareFileList.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRRoomView.h"
#include "room/KVRSubroomList.h"
#include "shell/KVRPushToTalk.h"
#include "shell/KVRRoomRole.h"

namespace {
std::atomic<int> invalidParameterTicks{0};

// The update feed's address is built but never fetched; only whether it would form a URL matters.
bool formsUrl(const std::string& host, const std::string& key) {
    // With an empty host no address can form, and initWork then goes straight to start.
    if (host.empty()) return false;
    // Each byte must be an ASCII letter, a digit or one of the extra characters; an empty key
    // passes.
    auto allowed = [](std::string_view s, std::string_view extra) {
        for (unsigned char c : s) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      extra.find(static_cast<char>(c)) != std::string_view::npos;
            if (!ok) return false;
        }
        return true;
    };
    return allowed(host, ".-_:[]") && allowed(key, ".-_~");
}

}  // namespace

KVRMainView::KVRMainView(KVRRunLoop& runLoop, KVRClientPlatform devices, KVRRoomFactory makeRoom,
                         KVRMainViewOptions options)
    : runLoop_(runLoop), devices_(std::move(devices)), options_(std::move(options)), makeRoom_(std::move(makeRoom)) {}

// A missing config and a key without a value both give the fallback.
std::string KVRMainView::configText(const char* key, const std::string& fallback) const {
    if (!devices_.config) return fallback;
    return devices_.config->stringValue(key).value_or(fallback);
}

void KVRMainView::sendPortalEvent(int64_t event) {
    if (room_.portalLog) room_.portalLog->sendLog(event);
}

KVRMainView::~KVRMainView() {
    *alive_ = false;
    for (auto* t : {&_timerParameterChecker, &startTimer_, &timerAutoRecord, &recordStopTimer_, &closeMessageTimer_,
                    &recordSaveTimer_})
        cancelTimer(*t);
    if (auto h = handler()) h->setUserListChanged(nullptr);
    if (devices_.hotKeys) devices_.hotKeys->unregisterKeys();
}

void KVRMainView::resetParameterCheckCounter() { invalidParameterTicks = 0; }

// Resetting the optional is what other code reads as not running, as isWatching and the
// recordStopTimer_ check do.
void KVRMainView::cancelTimer(std::optional<KVRRunLoop::TimerId>& timer) {
    if (timer) runLoop_.cancelTimer(*timer);
    timer.reset();
}

void KVRMainView::step(const char* name, bool ok) {
    KVRLog("join step %s: %s", name, ok ? "ok" : "failed");
    if (delegate_) delegate_->joinStep(name, ok);
}

void KVRMainView::viewDidLoad() {
    // Runs once: a second call, or one after the state has left Loaded, does nothing.
    if (_timerParameterChecker || state_ != State::Loaded) return;
    registerHotkeyEvent();
    state_ = State::Watching;
    _timerParameterChecker = runLoop_.startTimer(kParameterWatchInterval, true, [this] { parameterChecker(); });
}

void KVRMainView::registerHotkeyEvent() {
    // Inside the client from the start; system-wide once the room shows that the key has an effect.
    const auto& keys = devices_.hotKeys;
    if (!keys) return;
    // The weak flag lets a key event that arrives after the view is gone be ignored.
    std::weak_ptr<bool> alive = alive_;
    keys->registerKeys([this, alive](bool pressed) {
        if (auto a = alive.lock(); a && *a) pushTalkHotKey(pressed);
    });
}

void KVRMainView::roomRoleChanged() {
    const auto& keys = devices_.hotKeys;
    // After terminate the keys are already unregistered, so a Closed view changes nothing.
    if (!keys || state_ == State::Closed) return;
    // Taking Ctrl+A from every other program is only worth it while holding it lets this user speak.
    keys->setSystemWide(state_ == State::InRoom && KVRPushToTalk::hasEffect(KVRRoomRole::of(room_.room)));
}

void KVRMainView::parameterChecker() {
    const auto& c = devices_.config;
    // Valid parameters stop the watch and start the work on the same tick.
    if (c && c->isValidParameter()) {
        cancelTimer(_timerParameterChecker);
        initWork();
        return;
    }
    // The counter is post-incremented, so with 6 the alert comes on the seventh failed tick, about
    // 3.5 seconds in at the 500 ms interval; then the program quits with code 1.
    if (invalidParameterTicks++ < kInvalidTicksBeforeAlert) return;
    cancelTimer(_timerParameterChecker);
    KVRGlobalData::messageBox(nullptr, "QRV_INVALID_ARGUMENT", std::string("IDS_OK"), std::nullopt, std::nullopt,
                              KVRAlerts::Warning);
    runLoop_.quit(1);
}

void KVRMainView::initWork() {
    // Only Loaded or Watching may begin, so initWork can also be called directly, without
    // viewDidLoad.
    if (state_ == State::Starting || state_ == State::InRoom || state_ == State::Closing || state_ == State::Closed)
        return;
    state_ = State::Starting;
    // The factory receives the current options and sinks, so setOptions and setRoomSinks must come
    // before this.
    room_ = makeRoom_(options_, runLoop_, sinks_);
    if (room_.dispatcher) registration_ = room_.dispatcher->hold(&KVRConferenceEventHandler::setDelegateMainView, this);
    auto relay = room_.relay;
    std::weak_ptr<bool> alive = alive_;
    // The handler is used without a check here, so the factory must supply one.
    room_.handler->setUserListChanged([this, alive] {
        if (auto a = alive.lock(); a && *a) refreshJoinedState();
    });

    if (delegate_) delegate_->showProgressIndicator(false);
    // The title falls back to "(null)" when the launch gave no room name.
    std::string title = configText("RNM", "(null)");
    if (delegate_) delegate_->setWindowTitle(title);

    std::string uid = configText("UID");
    std::string sip = configText("SIP");
    // FSP is 0 when there is no config.
    if (relay) relay->setInfo(uid, sip, devices_.config ? devices_.config->integerValue("FSP") : 0);
    if (delegate_) delegate_->didInitWork(room_);

    // When the SIP host and UDK key could form an address, the window is placed and the device
    // check runs first; otherwise the join starts at once without either.
    if (formsUrl(sip, configText("UDK")))
        updaterDidNotFindUpdate();
    else
        start();
}

void KVRMainView::updaterDidNotFindUpdate() {
    int height = delegate_ ? delegate_->mainScreenVisibleHeight() : 0;
    // Without a delegate, or with a height of zero or less, 768 is used in its place.
    if (height <= 0) height = 768;
    if (delegate_) delegate_->setWindowFrame(0, height, 1024, 768);
    deviceCheck();
}

void KVRMainView::deviceCheck() {
    const auto& sound = devices_.soundCard;
    // The check is skipped when the sound card asks not to show device settings; the join still
    // follows after startDelay.
    if (delegate_ && !(sound && sound->isNotShowDeviceSetting())) delegate_->runDeviceCheck();
    cancelTimer(startTimer_);
    std::weak_ptr<bool> alive = alive_;
    // One-shot; start checks the state itself, so a close during the delay stops the join.
    startTimer_ = runLoop_.startTimer(options_.timing.startDelay, false, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        startTimer_.reset();
        start();
    });
}

void KVRMainView::start() {
    // Only Starting proceeds, so a late timer after a close, or a second call, does nothing.
    if (state_ != State::Starting) return;
    if (delegate_) delegate_->showWaitWindow();
    auto h = handler();
    // Without a handler the wait window stays shown and nothing more happens.
    if (!h) return;

    bool ok = h->connectToMainServer();
    step("connect", ok);
    if (!ok) {
        // No way on, and nothing to leave: the empty window stays until it is closed by hand.
        joinFailed_ = true;
        if (delegate_) delegate_->connectFailed();
        return;
    }
    // By now a connection exists, so a failure here runs the full close, unlike the failed
    // connect.
    ok = h->getServerTime();
    step("server-time", ok);
    if (!ok) {
        joinFailed_ = true;
        AppClose();
        return;
    }
    // Only product type 2 logs in and enters the room; for any other the wait window hides and
    // auto-record starts while state_ stays Starting.
    if (devices_.config && devices_.config->productType() == 2) {
        if (!startQuillora()) return;
    }
    // A close begun inside startQuillora leaves the state at Closing, and then nothing more
    // starts.
    if (state_ != State::Starting && state_ != State::InRoom) return;
    if (delegate_) delegate_->hideWaitWindow();
    std::weak_ptr<bool> alive = alive_;
    cancelTimer(timerAutoRecord);
    // Repeats every autoRecordInterval until startAutoRecord cancels it.
    timerAutoRecord = runLoop_.startTimer(options_.timing.autoRecordInterval, true, [this, alive] {
        if (auto a = alive.lock(); a && *a) startAutoRecord();
    });
}

bool KVRMainView::startQuillora() {
    auto h = handler();
    if (!h) return false;
    if (delegate_) delegate_->setWindowTitle(configText("RNM", "(null)"));

    bool ok = h->loginWithLeaseAndWait();
    step("login", ok);
    if (!ok) {
        joinFailed_ = true;
        AppClose();
        return false;
    }
    const auto& rooms = room_.room.rooms;
    const auto& conf = room_.room.state;
    // The screen type is the room's maximum user count as text: 16 becomes "16".
    if (rooms && conf) conf->setScreenType(std::to_string(rooms->getMaxUserCount()));

    // A failed upload-server request is only logged; the join goes on.
    step("upload-server", h->getNetUploadServerInfo(configText("RTP")));

    ok = h->enterRoom();
    step("enter-room", ok);
    if (!ok) {
        joinFailed_ = true;
        // Only this failure reports InFail to the portal log before closing.
        sendPortalEvent(KVRQuilloraLog::InFail);
        AppClose();
        return false;
    }
    // The board's contents of the selected sub-room, before the views start and show the active one.
    if (const auto& contents = room_.boardContents) step("board-contents", contents->getList());

    // The room view starts its views and then the dispatcher; without one the main view starts it.
    if (KVRRoomView* view = roomView()) {
        // The result is kept, but a failed start does not stop the join.
        roomViewStarted_ = view->startConference();
        step("start-conference", roomViewStarted_);
    } else if (auto d = dispatcher()) {
        roomViewStarted_ = d->startConference();
        step("start-conference", roomViewStarted_);
    }
    ok = h->enterRoomNotify();
    step("enter-notify", ok);
    if (!ok) {
        joinFailed_ = true;
        AppClose();
        return false;
    }
    if (auto d = dispatcher()) d->allocVideoOwner();
    if (KVRRoomView* view = roomView()) view->viewDidEndLiveResize();
    // InRoom is set only after the notify, and refreshJoinedState, which needs InRoom, runs right
    // after.
    state_ = State::InRoom;
    refreshJoinedState();  // also takes the push-to-talk keys system-wide when they matter
    step("in-room", true);
    return true;
}

KVRRoomView* KVRMainView::roomView() const { return delegate_ ? delegate_->roomView() : nullptr; }

void KVRMainView::refreshJoinedState() {
    // User-list changes before the join is complete are ignored.
    if (state_ != State::InRoom) return;
    roomRoleChanged();
    if (!delegate_) return;
    // The launch's room name is what the portal showed the user; the record may still carry an old one.
    std::string room = configText("RNM");
    // The selected sub-room's name is used only when the launch gave none.
    if (const auto& rooms = room_.room.rooms; room.empty() && rooms) {
        if (auto info = rooms->getSelectedSubRoomInfo()) room = info->name();
    }
    std::vector<KVRMainViewDelegate::RoomUser> users;
    if (const auto& list = room_.room.users) {
        // One entry per user in list order: ID, alias and type.
        for (const auto& u : list->arrUserList()) users.push_back({u->userID(), u->alias(), u->userType()});
    }
    delegate_->showJoinedState(room, users);
}

void KVRMainView::startAutoRecord() {
    const auto& conf = room_.room.state;
    // Without the on-demand permission the timer stops for good.
    if (!conf || !conf->isHasOnDemandRecordPermission()) {
        cancelTimer(timerAutoRecord);
        return;
    }
    const auto& clock = room_.room.time;
    // Outside lecture time the timer keeps ticking; the first tick in lecture time stops it and
    // starts the recording once, passing true.
    if (clock && clock->isLectureTime()) {
        cancelTimer(timerAutoRecord);
        if (auto d = dispatcher()) d->startOndemandRecord(true);
    }
}

void KVRMainView::startProgressIndicator() {
    if (delegate_) delegate_->showProgressIndicator(true);
}

void KVRMainView::stopProgressIndicator() {
    if (delegate_) delegate_->showProgressIndicator(false);
}

void KVRMainView::AppCloseEx() {
    if (state_ == State::Closing || state_ == State::Closed) return;
    auto d = dispatcher();
    if (d && d->isRecording()) {
        // The first close only stops the recording; a later one asks.
        if (recordStopTimer_) return;
        // The stop waits recordStopDelay; resetting the timer lets the next press ask once the
        // recording has ended.
        std::weak_ptr<bool> alive = alive_;
        recordStopTimer_ = runLoop_.startTimer(options_.timing.recordStopDelay, false, [this, alive] {
            if (auto a = alive.lock(); !a || !*a) return;
            recordStopTimer_.reset();
            showRecoringMessage();
        });
        return;
    }
    int answer = KVRGlobalData::messageBox(nullptr, "IDS_QUESTION_LESSON_EXIT", std::string("IDS_YES"),
                                           std::string("IDS_CANCEL"), std::nullopt, KVRAlerts::Critical);
    // Any other answer leaves the program running.
    if (answer == 1000) AppClose();
}

void KVRMainView::leaveWithoutQuestion() {
    // Stops a running recording at once, unlike AppCloseEx's delayed stop, then closes without
    // asking.
    if (auto d = dispatcher(); d && d->isRecording()) d->stopRecord();
    AppClose();
}

void KVRMainView::showRecoringMessage() {
    if (auto d = dispatcher()) d->stopRecord();
}

void KVRMainView::AppClose() { runClose(false); }

// The shared files' completion re-enters with true, which passes the Closing check and skips their
// upload.
void KVRMainView::AppCloseFromShareDocFiles() { runClose(true); }

void KVRMainView::runClose(bool fromShareDocFiles) {
    if (state_ == State::Closed) return;
    // A second close while an upload runs waits for that upload's own continuation.
    if (state_ == State::Closing && !fromShareDocFiles) return;
    state_ = State::Closing;
    cancelTimer(startTimer_);
    cancelTimer(timerAutoRecord);
    // Only the first pass stops and waits for the recording; re-entries from upload completions go
    // straight to finishClose.
    if (!recordSaveWaited_) {
        recordSaveWaited_ = true;
        // A close that asked nobody (a lost connection, the server ending the stay) stops a running
        // recording here, so that it is merged and uploaded before the program ends, not abandoned.
        if (auto d = dispatcher(); d && d->isRecording()) d->stopRecord();
        // While a save runs, the poll timer continues the close later.
        if (waitForRecordingSave(fromShareDocFiles)) return;
    }
    finishClose(fromShareDocFiles);
}

bool KVRMainView::waitForRecordingSave(bool fromShareDocFiles) {
    auto d = dispatcher();
    if (!d || !d->isSavingRecording()) return false;
    // The merge reports and the upload runs on this loop: the close waits without blocking it.
    KVRLog("closing : waiting for the recording to be saved and uploaded");
    // A zero poll is raised to 1 ms, so the division cannot be by zero; the defaults give 120000 /
    // 100 = 1200 polls.
    const auto poll = std::max(options_.timing.recordSavePoll, std::chrono::milliseconds(1));
    // Shared, so each tick of the repeating lambda counts down the same budget.
    auto polls = std::make_shared<int64_t>(options_.timing.recordSaveWait / poll);
    std::weak_ptr<bool> alive = alive_;
    recordSaveTimer_ = runLoop_.startTimer(poll, true, [this, alive, polls, fromShareDocFiles] {
        if (auto a = alive.lock(); !a || !*a) return;
        auto d = dispatcher();
        const bool saving = d && d->isSavingRecording();
        // Still saving with polls left: wait. Saving over, or the budget spent: close anyway.
        if (saving && --*polls > 0) return;
        if (saving) KVRLog("closing : the recording is still being saved; its files stay where they are");
        cancelTimer(recordSaveTimer_);
        finishClose(fromShareDocFiles);
    });
    return true;
}

void KVRMainView::finishClose(bool fromShareDocFiles) {
    if (state_ == State::Closed) return;
    auto d = dispatcher();
    if (d) {
        // false: an upload has started, and its completion (or failure) continues the close.
        if (!fromShareDocFiles && !d->uploadDocShareFile()) return;
        if (!d->uploadChatLog()) return;
    }
    // The conference stops and the room is left before the pending critical message shows.
    stopAndExit();
    if (!_criticalErrorMessage.empty())
        KVRGlobalData::messageBox(nullptr, _criticalErrorMessage, std::string("IDS_OK"), std::nullopt, std::nullopt,
                                  KVRAlerts::Critical);
    terminate();
}

void KVRMainView::stopAndExit() {
    // Mirrors startQuillora: whichever started the conference stops it.
    if (KVRRoomView* view = roomView())
        view->stopConference();
    else if (auto d = dispatcher())
        d->stopConference();
    const auto& main = room_.mainServer;
    // The portal's Out event and the exit request go only while the main server connection is up.
    if (main && main->isConnected()) {
        sendPortalEvent(KVRQuilloraLog::Out);
        if (auto h = handler()) h->exitRoom();
    }
}

void KVRMainView::AppCloseFromChat() {
    // Reached after the chat log's upload, so the recording wait and the other uploads are
    // skipped.
    if (state_ == State::Closed) return;
    state_ = State::Closing;
    stopAndExit();
    if (_criticalErrorMessage.empty()) {
        terminate();
        return;
    }
    // A pending message shows after closeMessageDelay; without one the program ends at once.
    cancelTimer(closeMessageTimer_);
    std::weak_ptr<bool> alive = alive_;
    closeMessageTimer_ = runLoop_.startTimer(options_.timing.closeMessageDelay, false, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        closeMessageTimer_.reset();
        appCloseWithMessage();
    });
}

void KVRMainView::appCloseWithMessage() {
    if (!_criticalErrorMessage.empty())
        KVRGlobalData::messageBox(nullptr, _criticalErrorMessage, std::string("IDS_OK"), std::nullopt, std::nullopt,
                                  KVRAlerts::Critical);
    terminate();
}

void KVRMainView::terminate() {
    // Runs once; every later close path stops here.
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    // A critical error outranks a failed join: a failed enter-room followed by a critical error
    // ends with 2.
    int code = kExitOrderly;
    if (!_criticalErrorMessage.empty())
        code = kExitCriticalError;
    else if (joinFailed_)
        code = kExitJoinFailed;
    exitCode_ = code;
    KVRLog("the program ends (exit code %d)", code);
    // Ctrl+A goes back to the other programs before anything else ends.
    if (devices_.hotKeys) devices_.hotKeys->unregisterKeys();
    if (delegate_) delegate_->willTerminate(code);
    // The transports stop now, so nothing arrives for a program that is ending.
    if (room_.mainServer) room_.mainServer->disconnectFromServer();
    runLoop_.quit(code);
}

void KVRMainView::criticalError(const std::string& text) {
    if (state_ == State::Closed) return;
    // The first message is the cause; later ones follow from it.
    if (_criticalErrorMessage.empty()) _criticalErrorMessage = text.empty() ? std::string(" ") : text;
    KVRLog("critical error: %s", text.c_str());
    // During a close only the message is kept; the running close shows it before the end.
    if (state_ == State::Closing) return;
    AppClose();
}

void KVRMainView::waringError(const std::string& text) {
    // Shown with the critical style, but nothing closes.
    KVRGlobalData::messageBox(nullptr, text, std::string("IDS_OK"), std::nullopt, std::nullopt, KVRAlerts::Critical);
}

void KVRMainView::enableMoveWindow(bool enable) {
    if (delegate_) delegate_->enableMoveWindow(enable);
}

void KVRMainView::pushTalkKey(bool pressed) {
    // The pressed state is stored before the dispatcher is told.
    if (room_.room.state) room_.room.state->setPressedAudioSendKey(pressed);
    if (auto d = dispatcher()) d->pushTalkStatusChanged();
}

void KVRMainView::pushTalkHotKey(bool pressed) {
    if (pressed) {
        auto h = handler();
        // In a seminar room a press is ignored, but a release always goes through, so a key
        // pressed before the room's type was known is still released.
        if (h && h->isSeminarRoom()) return;
        pushTalkKey(true);
        return;
    }
    pushTalkKey(false);
}
