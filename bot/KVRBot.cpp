/*
 * Runs one headless participant in a conference. start builds synthetic sound and camera devices,
 * wraps them in a client composition and opens the room URL. Once the room's objects exist,
 * makeSinks puts a KVRBotCounters between the transports and the dispatcher, and didInitWork
 * builds the helpers for actions, chat, poll, board, contents, web and shared files. joinStep
 * starts the media and the scheduled actions when the in-room step succeeds. A signal only sets a
 * flag, which a 100 ms timer turns into a leave on the loop's thread. At exit, finish or
 * willTerminate builds one JSON report from the counters and every helper, and reported_ keeps it
 * from being built twice.
 */
#include "KVRBot.h"

#include "KVRBotAudio.h"
#include "KVRBotDevices.h"
#include "KVRBotVideo.h"
#include "KVRSwarmMedia.h"

#include "KVRBotActions.h"
#include "KVRBotBoard.h"
#include "KVRBotContentSet.h"
#include "KVRBotContents.h"
#include "KVRBotPoll.h"
#include "KVRBotShareDocs.h"
#include "KVRBotShareFiles.h"
#include "KVRBotWeb.h"
#include "board/KVRBoardContentController.h"
#include "board/KVRBoardDocumentServer.h"

#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <tuple>

#include "app/KVRAppDelegate.h"
#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"
#include "audio/KVRAudioPayload.h"
#include "audio/KVRSoundCardDevice.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRConferenceHandler.h"
#include "conference/KVRMainView.h"
#include "control/KVRMainServer.h"
#include "platform/KVRAlerts.h"
#include "platform/KVRRealTimeRunLoop.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRRelayPacket.h"
#include "relay/KVRRelayServer.h"
#include "room/KVRClientCommand.h"
#include "room/KVRConferenceControl.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRDeviceInfoMaker.h"

namespace {

// One flag for the whole process, written by requestLeave and cleared by the first run timer that
// sees it, so each request is acted on once.
volatile std::sig_atomic_t leaveRequested = 0;

}  // namespace

// Sits between the transports and the dispatcher and counts what passes; forwards everything.
class KVRBotCounters : public KVRServerAlarmSink, public KVRRelayDataSink {
public:
    // next_ is the room's dispatcher; every override below counts first and then forwards the same
    // arguments to it unchanged.
    explicit KVRBotCounters(std::shared_ptr<KVRConferenceEventHandler> next) : next_(std::move(next)) {}

    using ClientCommand = std::tuple<int, std::string, std::string>;  // command, sender, data
    // Upper bound on clientCommands_; when the 101st command arrives, the oldest one is popped
    // from the front.
    static constexpr size_t kKeptClientCommands = 100;

    // Counts per command code and keeps parsed ClientData commands under mutex_, then forwards
    // after the lock is released, so report's readers never wait on the dispatcher's own handling.
    void serverAlarmPacket(const KVRControlPacket& packet) override {
        {
            std::lock_guard lock(mutex_);
            ++events_[packet.command];
            // What other clients told this one, so a test sees e.g. a student's push-to-talk (18 "1"/"0").
            if (packet.command == code(KVREventCommand::ClientData)) {
                // A ClientData payload that does not parse is still counted in events_ but is not
                // recorded as a command.
                if (auto cmd = KVRClientCommand::parse(packet.payloadText())) {
                    clientCommands_.emplace_back(static_cast<int>(cmd->command), cmd->senderID, cmd->data);
                    if (clientCommands_.size() > kKeptClientCommands) clientCommands_.pop_front();
                }
            }
        }
        next_->serverAlarmPacket(packet);
    }
    void criticalError(const std::string& text) override { next_->criticalError(text); }
    // The audio tap sees each datagram before the dispatcher does; the count and voiceReceived are
    // updated even when the payload turns out to be unreadable.
    void receivedAudioData(std::span<const uint8_t> d, const KVRRelayAddress& a) override {
        // The datagram counters are atomics, so the relay's thread bumps them without mutex_ and
        // report reads them the same way.
        ++audio;
        countVoice(d);
        if (audioTap) audioTap->receivedAudioData(d);
        next_->receivedAudioData(d, a);
    }
    void receivedVideoData(std::span<const uint8_t> d, const KVRRelayAddress& a) override {
        ++video;
        next_->receivedVideoData(d, a);
    }
    void receivedDocmentData(std::span<const uint8_t> d, const KVRRelayAddress& a) override {
        ++doc;
        next_->receivedDocmentData(d, a);
    }
    void receivedTextData(std::span<const uint8_t> d, const KVRRelayAddress& a) override {
        ++text;
        next_->receivedTextData(d, a);
    }
    std::map<uint16_t, uint64_t> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The last kKeptClientCommands received, oldest first.
    std::vector<ClientCommand> clientCommands() const {
        std::lock_guard lock(mutex_);
        return {clientCommands_.begin(), clientCommands_.end()};
    }

    // Per speaker: voice frames received and those missing from the speaker's numbering (a gap in its
    // frame counter between the first and the last one received).
    kvr::ReportJson voiceReceived() const {
        std::lock_guard lock(mutex_);
        kvr::ReportJson out = kvr::ReportJson::object();
        for (const auto& [user, v] : voice_) {
            // Frames expected from the lowest and highest counters seen. For example, first 10 and
            // last 19 give a span of 10; with 8 received, 2 are lost. Duplicates can push received
            // above span, and then lost is 0 instead of underflowing.
            const uint64_t span = uint64_t(v.last - v.first) + 1;
            out[KVRBotVideo::fileSafe(user)] = {{"received", v.received},
                                                {"lost", span > v.received ? span - v.received : 0}};
        }
        return out;
    }

    std::atomic<uint64_t> audio{0}, video{0}, doc{0}, text{0};
    // Set before the counters become the relay's sink, never changed after.
    std::shared_ptr<KVRBotAudio> audioTap;

private:
    // Lowest and highest frame counters seen from one speaker, plus how many frames arrived.
    struct Voice {
        uint32_t first = 0, last = 0;
        uint64_t received = 0;
    };
    // Decodes the relay packet and the audio payload before taking the lock; a datagram that fails
    // either step is left out of the voice figures.
    void countVoice(std::span<const uint8_t> datagram) {
        auto packet = KVRRelayPacket::decode(datagram);
        if (!packet) return;
        auto payload = KVRAudioPayload::parse(packet->payload);
        if (!payload) return;
        const uint32_t n = payload->frameCounter;
        std::lock_guard lock(mutex_);
        // Bounded: a hostile room could invent a speaker per datagram.
        if (!voice_.count(packet->header.userID) && voice_.size() >= kMaxSpeakers) return;
        // operator[] creates the entry on a speaker's first frame.
        Voice& v = voice_[packet->header.userID];
        // received == 0 marks a fresh entry, so its first frame sets both first and last rather
        // than comparing them with the default 0.
        if (v.received == 0 || n < v.first) v.first = n;
        if (v.received == 0 || n > v.last) v.last = n;
        ++v.received;
    }
    // Once 256 speakers are known, frames from a new speaker are ignored, while known speakers go
    // on being counted.
    static constexpr size_t kMaxSpeakers = 256;

    std::shared_ptr<KVRConferenceEventHandler> next_;
    // Keyed by the user ID from the relay header, not by the file-safe name that voiceReceived
    // writes.
    std::map<std::string, Voice> voice_;
    // Mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::map<uint16_t, uint64_t> events_;
    std::deque<ClientCommand> clientCommands_;
};

// The log file is opened for appending. If it cannot be opened, the bot only warns, but the log
// settings' documents folder is still set to the log path's directory.
KVRBot::KVRBot(KVRBotOptions options, std::FILE* out, std::optional<SwarmPlace> swarm)
    : options_(std::move(options)), out_(out), swarm_(std::move(swarm)) {
    if (!options_.logFile.empty()) {
        logFile_ = std::fopen(options_.logFile.c_str(), "a");
        if (!logFile_)
            std::fprintf(stderr, "kelvara-bot: cannot open %s; reporting to stdout only\n", options_.logFile.c_str());
        // Made absolute so that a bare file name still yields a real parent directory.
        auto parent = std::filesystem::absolute(options_.logFile).parent_path();
        KVRLogSettings::setDocumentsFolder(parent.string());
    }
}

// Detaches everything in the room that still points into this object before its members go. Board
// listeners capture this, and the dispatcher holds chat_ and devices_.
KVRBot::~KVRBot() {
    if (roomObjects_.boardContents) roomObjects_.boardContents->setListeners({});
    if (chat_ && roomObjects_.dispatcher) roomObjects_.dispatcher->setDelegateChatView(nullptr);
    if (devices_ && roomObjects_.dispatcher) {
        // devices_ was put in front of the room's own device information maker in didInitWork; the
        // dispatcher gets the original back before devices_ is destroyed.
        roomObjects_.dispatcher->setDeviceInfoMaker(roomObjects_.deviceInfoMaker.get());
        roomObjects_.dispatcher->setDelegateClientVideoBackView(nullptr);
    }
    // Adds the frames sent on the swarm's shared streams to the totals and removes this
    // participant from them.
    leaveSharedMedia();
    video_.reset();
    // settingsFolder_ stays empty when mkdtemp failed in start, and then nothing is removed.
    if (!settingsFolder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(settingsFolder_, ec);
    }
    if (view_) view_->setDelegate(nullptr);
    if (logFile_) std::fclose(logFile_);
}

// Only writes the sig_atomic_t flag, so a signal handler may call it.
void KVRBot::requestLeave() { leaveRequested = 1; }

bool KVRBot::leaveWasRequested() { return leaveRequested != 0; }

// In a swarm, stdout lines carry the participant's prefix so the lines of many bots can be told
// apart; the log file gets the bare text. Both streams are flushed after each line.
void KVRBot::line(const std::string& text) {
    if (swarm_)
        std::fprintf(out_, "%s%s\n", swarm_->linePrefix.c_str(), text.c_str());
    else
        std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    if (logFile_) {
        std::fprintf(logFile_, "%s\n", text.c_str());
        std::fflush(logFile_);
    }
}

// Owns the loop in the single-bot case. The exit code that loop->run returns goes through finish,
// which reports and returns it unchanged.
int KVRBot::run() {
    auto loop = std::make_shared<KVRRealTimeRunLoop>();
    loop_ = loop;
    start();
    // Signals only set a flag; the leave itself runs on the main thread.
    loop_->startTimer(std::chrono::milliseconds(100), true, [this] {
        if (leaveRequested) {
            // Cleared before leave runs, so one signal gives one leave; a later signal sets it
            // again.
            leaveRequested = 0;
            leave();
        }
    });
    return finish(loop->run());
}

// Ignored when there is no view or the view is already closing or closed, so repeated signals do
// not leave twice. Outside the room there is nothing to leave, and the loop quits with the
// join-failed code.
void KVRBot::leave() {
    if (!view_ || view_->state() == KVRMainView::State::Closing || view_->state() == KVRMainView::State::Closed) return;
    line("kelvara-bot: leaving (signal)");
    if (view_->state() == KVRMainView::State::InRoom)
        view_->leaveWithoutQuestion();
    else
        loop_->quit(KVRMainView::kExitJoinFailed);
}

// Stops the bot's own media and leaves the shared media before reporting, so the frame counts are
// final. In a swarm the report is only stored in finalReport_, not printed.
int KVRBot::finish(int code) {
    if (video_) video_->stop();
    if (audio_) audio_->stop();
    leaveSharedMedia();
    if (!reported_) {
        finalReport_ = report(code);
        if (!swarm_) line(kvr::reportText(finalReport_));
    }
    reported_ = true;
    if (view_) view_->setDelegate(nullptr);
    return code;
}

// Devices are made first, because KVRClientPlatform takes the sound card, the camera and the loop.
// The URL event at the end is what starts the join.
void KVRBot::start() {
    if (swarm_) loop_ = swarm_->loop;
    {
        // A private folder of the bot's own for the sound card's settings.
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        // Falls back to /tmp when the system temporary directory cannot be found; mkdtemp replaces
        // the XXXXXX in place.
        std::string pattern = (ec ? std::filesystem::path("/tmp") : base) / "kelvara-bot-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data())) settingsFolder_ = made;
    }
    // In a swarm the tone and the test pattern are the swarm's, shared; only what is kept per participant
    // (a voice recording, saved pictures) is made here.
    const std::optional<double> ownTone = swarm_ ? std::nullopt : options_.toneHz;
    const bool ownVideo = options_.video && !swarm_;
    // KVRBotAudio is built when the bot plays its own tone or records, and its sound card is then
    // the client's. Otherwise a silent synthetic backend stands in.
    if (ownTone || !options_.recordAudio.empty()) {
        audio_ = std::make_shared<KVRBotAudio>(KVRBotAudio::Options{ownTone, options_.recordAudio, settingsFolder_},
                                               [this](const std::string& text) { line(text); });
        soundCard_ = audio_->soundCard();
    } else {
        soundCard_ = std::make_shared<KVRSoundCardDevice>(
            std::make_shared<KVRSyntheticAudioBackend>(KVRSyntheticAudioBackend::silence()), settingsFolder_);
    }
    // The pattern camera and cameraDevice_ are built in every case, because the platform and
    // devices_ use cameraDevice_ even when no video is sent.
    patternCamera_ = std::make_shared<KVRTestPatternCamera>(options_.videoFps);
    // No settings file: a bot's choice is its command line, and it must not touch a person's settings.
    cameraDevice_ = std::make_shared<KVRCameraDevice>(patternCamera_->devices(), std::string());
    cameraDevice_->setInfo(0, options_.videoWidth, options_.videoHeight, options_.videoFps);
    // KVRBotVideo is also built in a swarm when frames are to be saved, with send left false,
    // because the swarm's shared stream does the sending.
    if (ownVideo || !options_.saveFrames.empty()) {
        KVRBotVideo::Options vo;
        vo.send = ownVideo;
        vo.saveFolder = options_.saveFrames;
        vo.saveEvery = options_.saveEvery;
        vo.frameTimes = options_.frameTimes;
        video_ = std::make_shared<KVRBotVideo>(vo, patternCamera_, cameraDevice_,
                                               [this](const std::string& text) { line(text); });
    }
    KVRClientPlatform devices;
    devices.runLoop = loop_;
    devices.alerts = std::make_shared<KVRHeadlessAlerts>();
    devices.soundCard = soundCard_;
    devices.camera = cameraDevice_;
    // A document converter is made only when shared documents are scheduled and a factory was set.
    if (!options_.sharedDocuments.empty() && converterFactory_)
        devices.documentConverter = converterFactory_(loop_, [this](const std::string& text) { line(text); });
    devices.transferProgress = [this](const std::string& file, int percent) {
        line("kelvara-bot: upload of " + file + " " + std::to_string(percent) + "%");
    };
    client_ = std::make_unique<KVRClientComposition>(devices);
    view_ = &client_->mainView();
    view_->setDelegate(this);
    // Participants in a swarm share one relay receive thread instead of starting one each.
    if (swarm_ && swarm_->relayReceive) {
        KVRMainViewOptions shared;
        shared.relay.receiveThread = swarm_->relayReceive;
        view_->setOptions(shared);
    }
    // The view calls back with each room's objects; makeSinks decides what receives that room's
    // control and relay traffic.
    view_->setRoomSinks([this](const KVRRoomObjects& room) { return makeSinks(room); });
    view_->viewDidLoad();
    client_->appDelegate().handleGETUrlEvent(options_.url);
}

namespace {
// Host, port and user ID come from the room config's SIP, FSP and UID values; without a config
// they keep their defaults. Without a sub-room list the root folder is the one for sub-room 0.
KVRShareFileController::Options shareFileOptions(const KVRRoomState& room,
                                                 std::function<void(const std::string&, int)> progress) {
    KVRShareFileController::Options files;
    files.progress = std::move(progress);
    if (const auto& c = room.config) {
        files.host = c->stringValue("SIP").value_or("");
        files.port = kvr::leadingInteger(c->stringValue("FSP").value_or("0"));
        files.userID = c->stringValue("UID").value_or("");
    }
    files.rootFolder = KVRShareFileController::rootFolderFor(room.rooms ? room.rooms->getSelectedSubRoomNo() : 0);
    return files;
}
}  // namespace

// The "shared file" wording keeps these lines apart from the platform's "upload of" progress
// lines.
std::function<void(const std::string&, int)> KVRBot::shareFileProgress() {
    return [this](const std::string& file, int percent) {
        line("kelvara-bot: shared file " + file + " " + std::to_string(percent) + "%");
    };
}

// Stores the title as the room name until showJoinedState overwrites it with the joined room's
// name.
void KVRBot::setWindowTitle(const std::string& title) { room_ = title; }

// Every step is logged, but only a successful in-room step starts the work. The shared-file
// controller is started here because the sub-room, and with it the shared folder, is only known
// now.
void KVRBot::joinStep(const std::string& step, bool ok) {
    line("kelvara-bot: step " + step + (ok ? " ok" : " failed"));
    if (step == "in-room" && ok) {
        inRoom_ = true;
        if (chat_) chat_->startConference();
        // As the room view does when the conference starts: the room's active content, announced by
        // whoever has document control.
        if (roomObjects_.boardContents) roomObjects_.boardContents->shareCurrentContent();
        if (contentSet_) contentSet_->refresh();
        // The sub-room is known by now, and with it the shared folder.
        if (shareFiles_) shareFiles_->startConference(shareFileOptions(roomObjects_.room, shareFileProgress()));
        if (video_) video_->startConference();
        joinSharedMedia();
        // Audio gets the relay and the dispatcher's speaking right; with no dispatcher it gets
        // nullptr.
        if (audio_)
            audio_->start(roomObjects_.relay,
                          roomObjects_.dispatcher ? roomObjects_.dispatcher->speakingRight() : nullptr);
        if (options_.duration) {
            // One-shot timer that checks the state first, so it does nothing if the bot has
            // already left or been disconnected.
            loop_->startTimer(*options_.duration, false, [this] {
                if (view_->state() != KVRMainView::State::InRoom) return;
                line("kelvara-bot: duration over; leaving");
                view_->leaveWithoutQuestion();
            });
        }
        // Actions start now unless waitUsers asks for more users. For example, waitUsers 3 with 2
        // users present waits until showJoinedState reports 3.
        if (!options_.waitUsers || users_.size() >= static_cast<size_t>(*options_.waitUsers)) startActions();
    }
}

void KVRBot::showReconnecting(int attempt) {
    line("kelvara-bot: connection lost; reconnecting (attempt " + std::to_string(attempt) + ")");
}

void KVRBot::showReconnected() {
    // reconnects_ appears in the report.
    ++reconnects_;
    line("kelvara-bot: reconnected");
}

// Runs at most once and needs actions_, which didInitWork makes. Each helper schedules its own
// option list on the same loop.
void KVRBot::startActions() {
    if (actionsStarted_ || !actions_) return;
    actionsStarted_ = true;
    if (options_.waitUsers) line("kelvara-bot: " + std::to_string(users_.size()) + " users in the room; actions start");
    actions_->schedule(*loop_, options_.actions);
    if (board_) board_->schedule(*loop_, options_.draws);
    if (contents_) contents_->schedule(*loop_, options_.contents);
    if (web_) web_->schedule(*loop_, options_.web);
    if (shareFiles_) shareFiles_->schedule(*loop_, options_.sharedFiles);
    if (shareDocs_) shareDocs_->schedule(*loop_, options_.sharedDocuments);
}

// Replaces the user list on every update. Actions start here only when the in-room step has
// already succeeded; joinStep covers the other order.
void KVRBot::showJoinedState(const std::string& roomName, const std::vector<RoomUser>& users) {
    room_ = roomName;
    users_.clear();
    std::string names;
    for (const auto& u : users) {
        users_.push_back(u.userID);
        names += (names.empty() ? "" : ",") + u.userID;
    }
    line("kelvara-bot: room \"" + roomName + "\" users " + names);
    if (inRoom_ && options_.waitUsers && users_.size() >= static_cast<size_t>(*options_.waitUsers)) startActions();
}

void KVRBot::connectFailed() {
    // A person would close the empty window; a bot has nothing to wait for.
    loop_->quit(KVRMainView::kExitJoinFailed);
}

// Without a dispatcher the room gets no sinks, counters_ stays as it was, and the report falls
// back to zeros. A new counters_ is made per call, so the report shows the latest room's counts.
KVRRoomSinks KVRBot::makeSinks(const KVRRoomObjects& room) {
    if (!room.dispatcher) return {};
    counters_ = std::make_shared<KVRBotCounters>(room.dispatcher);
    if (audio_) {
        if (const auto& c = room.room.config) audio_->setOwnUserID(c->stringValue("UID").value_or(""));
        counters_->audioTap = audio_;
    }
    // The same object serves as both the control-alarm sink and the relay data sink.
    return {counters_, counters_};
}

// Keeps the room's objects for report and the destructor. Without a dispatcher no helper is built,
// and report uses each section's default.
void KVRBot::didInitWork(const KVRRoomObjects& room) {
    roomObjects_ = room;
    if (!room.dispatcher) return;
    if (video_) video_->attach(room, loop_);
    // In front of the client's own device information maker: each question, change and answer reported.
    devices_ = std::make_unique<KVRBotDevices>(
        room.deviceInfoMaker, cameraDevice_, soundCard_,
        [this] {
            if (video_) video_->restartCamera();
            if (sharedVideo_) {
                // A controller changed the size or rate: the shared stream that has them.
                leaveSharedVideo();
                joinSharedMedia();
            }
        },
        [this](const std::string& text) { line(text); });
    room.dispatcher->setDeviceInfoMaker(devices_.get());
    room.dispatcher->setDelegateClientVideoBackView(devices_.get());
    actions_ = std::make_unique<KVRBotActions>(
        room.dispatcher, [this](const std::string& text) { line(text); },
        std::make_shared<KVRMainServerControl>(room.mainServer));
    // A weak pointer, so the chat's send callback does not keep the relay alive; once the relay is
    // gone, messages are silently not sent.
    std::weak_ptr<KVRRelayServer> relay = room.relay;
    // A bot keeps no chat log: it has no transcript worth reloading.
    chat_ = std::make_unique<KVRTextChatController>(
        loop_, room.room, room.portalLog,
        [relay](std::span<const uint8_t> payload) {
            if (auto r = relay.lock()) r->sendText(payload.data(), static_cast<uint32_t>(payload.size()));
        },
        KVRTextChatController::Options{});
    chat_->setMessageListener([this](const KVRTextChatController::ShownMessage& m) {
        // Eight bytes hold '#', six hex digits and the terminator; red 255, green 128 and blue 0
        // give "#FF8000".
        char color[8];
        std::snprintf(color, sizeof color, "#%02X%02X%02X", m.color.red, m.color.green, m.color.blue);
        chatLines_.push_back({{"from", m.senderID}, {"text", m.text}, {"color", color}});
        line("kelvara-bot: chat from " + m.senderID + ": " + kvr::reportText(m.text));
    });
    room.dispatcher->setDelegateChatView(chat_.get());
    actions_->setChat(chat_.get());
    actions_->setSkipOwnRights(options_.skipOwnRights);
    poll_ = std::make_unique<KVRBotPoll>(loop_, room.dispatcher, room.portalLog, room.mainServer,
                                         [this](const std::string& text) { line(text); });
    actions_->setPoll(poll_.get());
    // The board helper exists only with a draw-object manager. Its permission is read from the
    // conference state on each call and is false once that state is gone.
    if (room.drawObjectManager) {
        std::weak_ptr<KVRCurrentConferenceInfo> state = room.room.state;
        board_ = std::make_unique<KVRBotBoard>(
            room.dispatcher, room.drawingTool, room.drawObjectManager,
            [state] {
                auto s = state.lock();
                return s && s->isClassDocuemntDrawPermission();
            },
            kvrSystemClock(), [this](const std::string& text) { line(text); });
    }
    if (room.boardContents) {
        contents_ =
            std::make_unique<KVRBotContents>(room.boardContents, [this](const std::string& text) { line(text); });
        // Weak pointers let the listing's lambdas give an empty user ID, an empty owner or
        // sub-room 0 once the room's config or list is gone.
        std::weak_ptr<const KVRConfig> config = room.room.config;
        std::weak_ptr<const KVRSubroomList> rooms = room.room.rooms;
        auto listing = std::make_shared<KVRBoardShareFileManager>(
            std::make_shared<KVRMainServerBoardDocuments>(room.mainServer),
            [config] {
                auto c = config.lock();
                return c ? c->stringValue("UID").value_or("") : std::string();
            },
            [rooms] {
                auto r = rooms.lock();
                return r ? r->getOwnerID() : std::string();
            });
        contentSet_ = std::make_unique<KVRBotContentSet>(
            loop_, listing,
            [rooms] {
                auto r = rooms.lock();
                return r ? r->getSelectedSubRoomNo() : 0;
            },
            room.pageFetches, [this](const std::string& text) { line(text); });
        contents_->setContentSet(contentSet_.get());
        // Another participant changed the contents: list the set again once the change is applied.
        room.boardContents->setListeners({{}, [this] { contentSet_->refreshSoon(); }, {}});
        std::weak_ptr<KVRCurrentConferenceInfo> state = room.room.state;
        shareDocs_ = std::make_unique<KVRBotShareDocs>(
            room.dispatcher, room.boardContents,
            [state] {
                auto s = state.lock();
                return s && s->isClassDocuemntCtrlPermission();
            },
            [this](const std::string& text) { line(text); });
    }
    {
        std::weak_ptr<KVRCurrentConferenceInfo> state = room.room.state;
        // Web-share permission is read at call time from the conference state, false when the
        // state is gone.
        web_ = std::make_unique<KVRBotWeb>(
            room.dispatcher, room.mainServer, room.drawObjectManager,
            [state] {
                auto s = state.lock();
                return s && s->isClassWebSharePermission();
            },
            [this](const std::string& text) { line(text); });
    }
    shareFiles_ =
        std::make_unique<KVRBotShareFiles>(loop_, room.dispatcher, shareFileOptions(room.room, shareFileProgress()),
                                           [this](const std::string& text) { line(text); });
    // When actions report a change to the share-file list, the shared-file helper lists it again.
    if (actions_)
        actions_->setShareFileListChanged([this] {
            if (shareFiles_) shareFiles_->refreshShareFileList();
        });
}

// Unlike finish, this always rebuilds and stores the report. Setting reported_ keeps finish from
// printing it a second time.
void KVRBot::willTerminate(int exitCode) {
    if (video_) video_->stop();
    if (audio_) audio_->stop();
    leaveSharedMedia();
    finalReport_ = report(exitCode);
    if (!swarm_) line(kvr::reportText(finalReport_));
    reported_ = true;
}

// Swarm only. Video and voice are each joined at most once, guarded by their pointers. Video uses
// the camera's current size and rate; voice needs the dispatcher's speaking right.
void KVRBot::joinSharedMedia() {
    if (!swarm_ || !swarm_->media || !roomObjects_.relay) return;
    if (options_.video && !sharedVideo_) {
        const int w = static_cast<int>(cameraDevice_->camWidth());
        const int h = static_cast<int>(cameraDevice_->camHeight());
        const int fps = static_cast<int>(cameraDevice_->camFPS());
        sharedVideo_ = &swarm_->media->video(w, h, fps, options_.frameTimes);
        const bool ok = sharedVideo_->add(this, roomObjects_.relay);
        line("kelvara-bot: video " + std::string(ok ? "sending" : "cannot start") + " test pattern " +
             std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(fps) + " fps");
    }
    if (options_.toneHz && !sharedVoice_ && roomObjects_.dispatcher) {
        sharedVoice_ = &swarm_->media->voice(*options_.toneHz, options_.voiceMarks);
        sharedVoice_->add(this, roomObjects_.relay, roomObjects_.dispatcher->speakingRight());
    }
}

void KVRBot::leaveSharedVideo() {
    // Frames sent are added to sharedVideoSent_ before removal, so the count survives leaving and
    // joining again.
    if (!sharedVideo_) return;
    sharedVideoSent_ += sharedVideo_->framesSent(this);
    sharedVideo_->remove(this);
    sharedVideo_ = nullptr;
}

void KVRBot::leaveSharedMedia() {
    leaveSharedVideo();
    if (sharedVoice_) {
        sharedVoiceSent_ += sharedVoice_->framesSent(this);
        sharedVoice_->remove(this);
        sharedVoice_ = nullptr;
    }
}

// Each total is what was added up on leaving plus the current stream's live count. For example,
// 300 before a rejoin and 120 since gives 420.
kvr::ReportJson KVRBot::sharedMediaReport() const {
    kvr::ReportJson out = kvr::ReportJson::object();
    if (options_.video)
        out["video"] = {{"sent", sharedVideoSent_ + (sharedVideo_ ? sharedVideo_->framesSent(this) : 0)}};
    if (options_.toneHz)
        out["voice"] = {{"tone", *options_.toneHz},
                        {"framesSent", sharedVoiceSent_ + (sharedVoice_ ? sharedVoice_->framesSent(this) : 0)}};
    return out;
}

// Every section is written even when its helper was never built, with a null, empty or zero
// default, so the report's keys stay the same whether or not the join got far.
kvr::ReportJson KVRBot::report(int exitCode) const {
    std::string uid;
    // The launch parameters exist from the start, the room's objects only once the work has started.
    if (client_ && client_->devices().config) uid = client_->devices().config->stringValue("UID").value_or("");
    std::string failure = "none";
    if (const auto& h = roomObjects_.handler) failure = KVRConferenceHandler::stepName(h->lastFailure());
    kvr::ReportJson out = {{"user", uid},      {"room", room_},      {"joined", inRoom_},
                           {"exit", exitCode}, {"failure", failure}, {"users", users_}};
    auto& events = out["events"] = kvr::ReportJson::object();
    uint64_t total = 0;
    if (counters_) {
        for (const auto& [cmd, n] : counters_->events()) {
            events[std::to_string(cmd)] = n;
            total += n;
        }
    }
    out["eventsTotal"] = total;
    out["reconnects"] = reconnects_;
    auto& commands = out["clientCommands"] = kvr::ReportJson::array();
    if (counters_) {
        for (const auto& [cmd, sender, data] : counters_->clientCommands()) commands.push_back({cmd, sender, data});
    }
    // Returns 0 when counters_ is null; then the pointer passed is null too and is never
    // dereferenced.
    auto n = [&](const std::atomic<uint64_t>* c) -> uint64_t { return counters_ ? c->load() : 0; };
    out["voiceReceived"] = counters_ ? counters_->voiceReceived() : kvr::ReportJson::object();
    out["datagrams"] = {{"audio", n(counters_ ? &counters_->audio : nullptr)},
                        {"video", n(counters_ ? &counters_->video : nullptr)},
                        {"doc", n(counters_ ? &counters_->doc : nullptr)},
                        {"text", n(counters_ ? &counters_->text : nullptr)}};
    if (video_) out["video"] = video_->report();
    out["devices"] = devices_ ? devices_->report() : kvr::ReportJson(nullptr);
    if (audio_) out["voice"] = audio_->report();
    // Shared-media figures are merged into any existing video and voice objects with update, so
    // same-named keys from the bot's own report are overwritten and the others kept.
    if (swarm_) {
        // What the participant sent of the swarm's shared media, beside what it kept of its own.
        const kvr::ReportJson shared = sharedMediaReport();
        for (const auto& [key, value] : shared.items()) {
            if (!out.contains(key)) out[key] = kvr::ReportJson::object();
            out[key].update(value);
        }
    }
    uint64_t dropped = 0;
    if (const auto& relay = roomObjects_.relay) dropped = relay->droppedDatagrams();
    out["malformedDatagrams"] = dropped;
    // The conference state the bot ended with, so tests can check what the room agreed on.
    out["state"] = KVRBotActions::state(roomObjects_.room.state.get());
    out["chat"] = chatLines_;
    out["messages"] = actions_ ? actions_->messages() : kvr::ReportJson::array();
    out["notices"] = actions_ ? actions_->notices() : kvr::ReportJson::array();
    out["poll"] = poll_ ? poll_->report() : kvr::ReportJson(nullptr);
    // The ok and failed totals add up the six action helpers, with 0 for each one that was not
    // built.
    const int ok = (actions_ ? actions_->succeeded() : 0) + (board_ ? board_->succeeded() : 0) +
                   (contents_ ? contents_->succeeded() : 0) + (web_ ? web_->succeeded() : 0) +
                   (shareFiles_ ? shareFiles_->succeeded() : 0) + (shareDocs_ ? shareDocs_->succeeded() : 0);
    const int failed = (actions_ ? actions_->failed() : 0) + (board_ ? board_->failed() : 0) +
                       (contents_ ? contents_->failed() : 0) + (web_ ? web_->failed() : 0) +
                       (shareFiles_ ? shareFiles_->failed() : 0) + (shareDocs_ ? shareDocs_->failed() : 0);
    out["actions"] = {{"ok", ok}, {"failed", failed}};
    out["board"] = board_ ? board_->report() : kvr::ReportJson::object();
    out["contents"] = contents_ ? contents_->report() : kvr::ReportJson::array();
    out["web"] = web_ ? web_->report() : kvr::ReportJson({{"url", nullptr}, {"scroll", nullptr}});
    out["sharedDocuments"] = shareDocs_ ? shareDocs_->report() : kvr::ReportJson::array();
    out["sharedFiles"] = shareFiles_ ? shareFiles_->report() : kvr::ReportJson(nullptr);
    return out;
}
