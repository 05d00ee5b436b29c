/*
 * Drives the text chat for a view. sendInputText checks the room's permission as it is now, has
 * sendText build and send a payload, then echoes the own name line and text. Datagrams from any
 * thread queue under packetMutex_, and the repeating main-thread timer that startConference starts
 * shows one per tick. Every run passes through show, which feeds the transcript and, once
 * loadPrevChatContent has opened it, the lesson's log. uploadChatLog saves that log on leaving and
 * answers false only when options_.uploadLog has started the upload whose end continues the leave.
 */
#include "tools/KVRTextChatController.h"

#include "app/KVRConferenceTime.h"
#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "platform/KVRThreadCheck.h"
#include "portal/KVRQuilloraLog.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "tools/KVRChatLogFile.h"
#include "tools/KVRChatPayload.h"
#include "tools/KVRRtfWriter.h"

const KVRTextColor KVRTextChatController::kAliasColor{112, 112, 112};

KVRTextChatController::KVRTextChatController(std::shared_ptr<KVRRunLoop> runLoop, KVRRoomState room,
                                             std::shared_ptr<KVRQuilloraLog> portalLog, SendText send, Options options)
    : runLoop_(std::move(runLoop)), room_(std::move(room)), portalLog_(std::move(portalLog)), send_(std::move(send)),
      options_(std::move(options)) {
    // The initializer took aliasStyle(), so own messages stay bold at 24 half-points. Only the
    // colour is replaced here by a default-constructed KVRTextColor, so they do not start in the
    // grey of kAliasColor.
    inputStyle_.color = KVRTextColor{};
}

KVRTextChatController::~KVRTextChatController() {
    // The timer's callback captures this, so it must be cancelled before the controller goes, or a
    // later tick would reach a destroyed object.
    if (timer_ && runLoop_) runLoop_->cancelTimer(*timer_);
}

KVRTextStyle KVRTextChatController::aliasStyle() {
    KVRTextStyle s;
    s.bold = true;
    s.fontSizeHalfPoints = 24;
    s.color = kAliasColor;
    return s;
}

bool KVRTextChatController::startConference() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    loadPrevChatContent();
    changedChatPermission();
    // A second startConference reloads the log and reapplies the permission but starts no second
    // timer.
    if (!timer_ && runLoop_) {
        // With the default 100 ms tick, at most ten received messages are shown per second, so a
        // full queue of 500 takes about 50 s to drain.
        timer_ = runLoop_->startTimer(options_.tick, true, [this] { textChatPacketProcessor(); });
    }
    return true;
}

// Permission ---------------------------------------------------------------------------------------------

KVRChatPermission::Room KVRTextChatController::permissionRoom() const {
    KVRChatPermission::Room r;
    // A part of room_ that is missing counts as false, so a room without a rooms list never has an
    // owner.
    r.seminarLayout = KVRQuilloraLog::isSeminarType(room_.config.get());
    r.owner = room_.rooms && room_.rooms->isOwner();
    r.chatOn = room_.state && room_.state->isChatOn();
    r.monitor = room_.state && room_.state->isClassMonitor();
    return r;
}

void KVRTextChatController::changedChatPermission() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    controls_ = KVRChatPermission::controls(permissionRoom());
    // The listener hears every call, even when the controls did not change.
    if (controlsListener_) controlsListener_(controls_);
}

void KVRTextChatController::setControlsListener(std::function<void(KVRChatPermission::Controls)> listener) {
    controlsListener_ = std::move(listener);
    // Calling at once puts a new listener in step with the cached controls.
    if (controlsListener_) controlsListener_(controls_);
}

// Sending ------------------------------------------------------------------------------------------------

bool KVRTextChatController::sendInputText(const std::string& text) {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    // Asked afresh: the cached controls follow the view's notifications, but a send must obey the room's
    // state as it is now (an owner change may not have reached the view yet).
    if (!KVRChatPermission::controls(permissionRoom()).send) {
        KVRLog("Chat message not sent: the local user may not write now");
        return false;
    }
    // The local echo follows only an accepted send. An empty text is sent, but appendText shows
    // nothing for it.
    if (!sendText(text)) return false;
    appendText(text);
    return true;
}

bool KVRTextChatController::sendText(const std::string& text) {
    // Without a config the payload carries an empty id, and without a rooms list the sub-room is
    // 0.
    const std::string uid = room_.config ? room_.config->stringValue("UID").value_or("") : std::string();
    const int64_t subRoomNo = room_.rooms ? room_.rooms->getSelectedSubRoomNo() : 0;
    auto payload = KVRChatPayload::build(static_cast<int32_t>(subRoomNo), uid, inputStyle_.color, text);
    if (!payload) {
        KVRLog("Chat message not sent: %s", payload.reason().c_str());
        return false;
    }
    if (send_) send_(*payload);
    return true;
}

std::string KVRTextChatController::aliasLine(const std::string& name) const {
    std::string line = KVRStrings::text("IDS_CHAT_ALIAS");
    // Only the first "%@" is replaced; a text without one shows no name.
    if (auto at = line.find("%@"); at != std::string::npos) line.replace(at, 2, name);
    return line;
}

void KVRTextChatController::appendText(const std::string& text) {
    if (text.empty()) return;
    // The own name line shows the alias "ALS", while the listener hears the "UID", like the sender
    // ids of received messages.
    const std::string alias = room_.config ? room_.config->stringValue("ALS").value_or("") : std::string();
    showText(aliasLine(alias), aliasStyle(), true);
    showText(text, inputStyle_, false);
    if (messageListener_) {
        const std::string uid = room_.config ? room_.config->stringValue("UID").value_or("") : std::string();
        messageListener_(ShownMessage{uid, text, inputStyle_.color});
    }
}

void KVRTextChatController::showText(const std::string& text, const KVRTextStyle& style, bool isAlias) {
    if (text.empty()) return;
    // Only a message gets the '\n', so a name line and the message after it share one line that
    // the message ends.
    show(KVRTextRun{isAlias ? text : text + "\n", style});
}

void KVRTextChatController::show(KVRTextRun run) {
    // The log gets a copy of the run before the transcript takes it over, so the log keeps lines
    // the transcript may later drop.
    if (log_) log_->append(run);
    transcript_.append(std::move(run));
}

// Receiving ----------------------------------------------------------------------------------------------

void KVRTextChatController::onReceivedTextData(std::span<const uint8_t> datagram, const KVRRelayAddress&) {
    // This may run on any thread; the lock keeps the queue consistent with textChatPacketProcessor
    // on the main thread.
    std::lock_guard lock(packetMutex_);
    _arrPacket.emplace_back(datagram.begin(), datagram.end());
    // The queue holds up to queueLimit datagrams. With 500, the 501st arrival pushes the oldest
    // out and dropped_ becomes 1.
    if (_arrPacket.size() <= options_.queueLimit) return;
    _arrPacket.pop_front();
    ++dropped_;
    // The log line is written once per burst. The burst ends when the processor empties the queue.
    if (!droppingBurst_) {
        droppingBurst_ = true;
        KVRLog("Chat queue full (%zu waiting): the oldest messages are dropped", options_.queueLimit);
    }
}

void KVRTextChatController::textChatPacketProcessor() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    std::vector<uint8_t> datagram;
    {
        std::lock_guard lock(packetMutex_);
        if (_arrPacket.empty()) return;
        // Only the move out happens under the lock; parsing and showing run after it, so a
        // receiving thread never waits on them.
        datagram = std::move(_arrPacket.front());
        _arrPacket.pop_front();
        if (_arrPacket.empty()) droppingBurst_ = false;
    }
    auto message = KVRChatPayload::parse(datagram);
    if (!message) {
        KVRLog("Chat datagram of %zu bytes dropped: %s", datagram.size(), message.reason().c_str());
        return;
    }
    std::string name = message->senderID;
    if (room_.users) {
        // The sender's alias from the user list replaces the id when one is known; otherwise the
        // raw id is shown.
        if (auto alias = room_.users->getAlias(message->senderID)) name = *alias;
    }
    showText(aliasLine(name), aliasStyle(), true);
    // A received message uses the name lines' bold 12 pt with the sender's colour, not the local
    // user's font.
    KVRTextStyle style = aliasStyle();
    style.color = message->color;
    if (message->text.empty()) {
        // The name line alone would run into the next message.
        show(KVRTextRun{"\n", style});
    } else {
        showText(message->text, style, false);
    }
    // The sender and size only: what is said stays out of the diagnostic log.
    KVRLog("Chat message from %s shown (%zu bytes)", message->senderID.c_str(), message->text.size());
    if (messageListener_) messageListener_(ShownMessage{message->senderID, message->text, message->color});
}

size_t KVRTextChatController::queuedPackets() const {
    std::lock_guard lock(packetMutex_);
    return _arrPacket.size();
}

uint64_t KVRTextChatController::droppedPackets() const {
    std::lock_guard lock(packetMutex_);
    return dropped_;
}

// Chat log -----------------------------------------------------------------------------------------------

std::optional<std::string> KVRTextChatController::chatLogPackage() const {
    // No log without a folder, a config or a readable "ROT". A missing "CIK" still gives a path
    // with an empty course key.
    if (options_.logFolder.empty() || !room_.config) return std::nullopt;
    const auto rot = room_.config->stringValue("ROT");
    const auto opening = rot ? KVRGlobalData::stringDateToNSDate(*rot) : std::nullopt;
    if (!opening) {
        // Without the lesson's opening time every lesson of the course would share one log.
        KVRLog("Chat log not kept: no readable opening time");
        return std::nullopt;
    }
    // The opening time goes in as whole seconds since the epoch, so two lessons of one course get
    // different packages.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(opening->time_since_epoch()).count();
    auto path = KVRChatLogFile::packagePath(options_.logFolder, room_.config->stringValue("CIK").value_or(""),
                                            static_cast<int64_t>(seconds));
    if (!path) {
        KVRLog("Chat log not kept: %s", path.reason().c_str());
        return std::nullopt;
    }
    return *path;
}

bool KVRTextChatController::saveChatContentToFile(const std::string& package) {
    // An empty transcript writes nothing, even when the log on disk has lines.
    if (transcript_.empty()) return false;
    // The log has lines the transcript let go of.
    if (log_ && log_->package() == package && log_->writeRtf()) return true;
    return KVRChatLogFile::save(package, KVRRtfWriter::write(transcript_.runs()));
}

void KVRTextChatController::loadPrevChatContent() {
    const auto package = chatLogPackage();
    if (!package) return;
    // Replaces any log opened earlier, so a second start reopens this lesson's log.
    log_.emplace(*package);
    // Half the view: room for this lesson's lines before the oldest go.
    auto runs = log_->reload(transcript_.capacity() / 2);
    // If the log gives nothing back, the transcript is left as it is.
    if (!runs.empty()) transcript_.replace(std::move(runs));
}

std::string KVRTextChatController::chatLogDestination(const std::string& courseKey, const std::string& package) {
    std::string name = package;
    while (!name.empty() && name.back() == '/') name.pop_back();
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return "ondemand/" + courseKey + "/" + name;
}

bool KVRTextChatController::uploadChatLog() {
    KVR_ASSERT_MAIN_THREAD(runLoop_);
    const auto r = permissionRoom();
    // True lets the leave go on at once. Only a seminar owner uploads, and not when the portal has
    // already logged the chat.
    if (!r.seminarLayout || !r.owner || (portalLog_ && portalLog_->isLoggedChat())) return true;
    const auto package = chatLogPackage();
    if (!package) return true;
    if (!saveChatContentToFile(*package)) {
        KVRLog("Chat log not saved (empty transcript or write failure) : %s", package->c_str());
        return true;
    }
    const auto& time = room_.time;
    // The upload needs the lecture to have started: a lectureState() of 1 or isLectureTime().
    // Otherwise the saved file stays local.
    if (!time || (time->lectureState() != 1 && !time->isLectureTime())) {
        KVRLog("Chat log saved, not uploaded: the lecture has not started : %s", package->c_str());
        return true;
    }
    const std::string course = room_.config ? room_.config->stringValue("CIK").value_or("") : std::string();
    const std::string file = *package + "/" + KVRChatLogFile::kRtfName;
    const std::string destination = chatLogDestination(course, *package);
    // A missing uploadLog counts as an upload that could not start.
    if (!options_.uploadLog || !options_.uploadLog(file, destination)) {
        KVRLog("Chat log upload could not start; it stays at %s", file.c_str());
        return true;
    }
    // The upload's end continues the leave.
    KVRLog("Chat log uploading to %s", destination.c_str());
    return false;
}
