#pragma once
// A headless participant: joins from a launch URL with the client's own main view logic on a real-time
// run loop, stays for its duration, leaves in order, and reports what it saw.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KVRBotOptions.h"
#include "app/KVRReportJson.h"
#include "conference/KVRClientComposition.h"
#include "conference/KVRMainViewDelegate.h"
#include "conference/KVRReconnectBarView.h"
#include "tools/KVRTextChatController.h"

class KVRMainView;
class KVRRealTimeRunLoop;
class KVRRelayReceiveThread;
class KVRBotCounters;
class KVRBotVideo;
class KVRBotAudio;
class KVRBotDevices;
class KVRCameraDevice;
class KVRSoundCardDevice;
class KVRTestPatternCamera;
class KVRBotActions;
class KVRBotBoard;
class KVRBotPoll;
class KVRBotContents;
class KVRBotWeb;
class KVRBotShareFiles;
class KVRBotShareDocs;
class KVRBotContentSet;
class KVRDocumentConverting;
class KVRRunLoop;
class KVRSwarmMedia;

class KVRBot : public KVRMainViewDelegate, private KVRReconnectBarView {
public:
    // A participant of a swarm: it runs on the swarm's loop (its end is reported through the loop's quit),
    // sends the swarm's shared media, prefixes its lines and keeps its report for the swarm's.
    struct SwarmPlace {
        std::shared_ptr<KVRRunLoop> loop;
        std::shared_ptr<KVRSwarmMedia> media;
        std::string linePrefix;
        // The swarm's one receive thread for every participant's relay socket.
        std::shared_ptr<KVRRelayReceiveThread> relayReceive;
    };

    explicit KVRBot(KVRBotOptions options, std::FILE* out = stdout, std::optional<SwarmPlace> swarm = std::nullopt);
    ~KVRBot() override;

    // Makes the document converter --share-doc needs (a Qt one, which the rest of the bot goes without);
    // its lines go to the bot's output. Without one, documents produce no pages.
    using ConverterFactory = std::function<std::shared_ptr<KVRDocumentConverting>(
        std::shared_ptr<KVRRunLoop> loop, std::function<void(const std::string&)> line)>;
    void setConverterFactory(ConverterFactory factory) { converterFactory_ = std::move(factory); }

    // Runs until the bot has left or failed; returns the exit code (0 after an orderly leave).
    int run();
    // Thread- and signal-safe: asks for an orderly leave.
    static void requestLeave();
    static bool leaveWasRequested();

    // The parts of run() a swarm drives on its own loop: make the graph and start the join; leave in
    // order (main thread); stop the media and report once the loop has ended.
    void start();
    void leave();
    int finish(int code);
    // The report kept at the end, in a swarm (null before).
    const kvr::ReportJson& finalReport() const { return finalReport_; }

    // KVRMainViewDelegate.
    void setWindowTitle(const std::string& title) override;
    void joinStep(const std::string& step, bool ok) override;
    void showJoinedState(const std::string& roomName, const std::vector<RoomUser>& users) override;
    void connectFailed() override;
    void didInitWork(const KVRRoomObjects& room) override;
    void willTerminate(int exitCode) override;
    // A lost connection is restored by the client's own code; the bot reports each try as a line.
    KVRReconnectBarView* reconnectBar() override { return this; }

    // The final report as one JSON line.
    kvr::ReportJson report(int exitCode) const;

private:
    // KVRReconnectBarView.
    void showReconnecting(int attempt) override;
    void showReconnected() override;
    void hideReconnectBar() override {}

    void line(const std::string& text);
    // A line per tenth of each shared file's transfer.
    std::function<void(const std::string&, int)> shareFileProgress();
    // Starts the action clock once: on entry, or when --wait-users are in the room.
    void startActions();
    // The counters (and the media taps) in front of the dispatcher.
    KVRRoomSinks makeSinks(const KVRRoomObjects& room);

    // In a swarm: the shared stream and tone this participant sends (by the camera device's current
    // size and rate), joined on entry and left at the end.
    void joinSharedMedia();
    void leaveSharedVideo();
    void leaveSharedMedia();
    kvr::ReportJson sharedMediaReport() const;

    KVRBotOptions options_;
    std::FILE* out_;
    std::optional<SwarmPlace> swarm_;
    class KVRSwarmVideoStream* sharedVideo_ = nullptr;
    class KVRSwarmVoice* sharedVoice_ = nullptr;
    uint64_t sharedVideoSent_ = 0;  // frames sent through streams left so far
    uint64_t sharedVoiceSent_ = 0;
    kvr::ReportJson finalReport_;
    std::FILE* logFile_ = nullptr;
    std::shared_ptr<KVRRunLoop> loop_;
    std::unique_ptr<KVRClientComposition> client_;
    KVRMainView* view_ = nullptr;  // the client's
    KVRRoomObjects roomObjects_;
    std::shared_ptr<KVRBotCounters> counters_;
    // The synthetic camera and sound card, as a remote controller sees and changes them.
    std::shared_ptr<KVRTestPatternCamera> patternCamera_;
    std::shared_ptr<KVRCameraDevice> cameraDevice_;
    std::shared_ptr<KVRSoundCardDevice> soundCard_;
    std::string settingsFolder_;  // the bot's own, so a controller's change never touches a person's settings
    std::unique_ptr<KVRBotDevices> devices_;
    std::shared_ptr<KVRBotVideo> video_;  // with --video or --save-frames
    std::shared_ptr<KVRBotAudio> audio_;  // with --tone or --record-audio
    std::unique_ptr<KVRBotActions> actions_;
    // The room's chat, read and written by the actions; what it showed, in order, for the report.
    std::unique_ptr<KVRTextChatController> chat_;
    kvr::ReportJson chatLines_ = kvr::ReportJson::array();
    std::unique_ptr<KVRBotBoard> board_;
    std::unique_ptr<KVRBotPoll> poll_;
    std::unique_ptr<KVRBotContents> contents_;
    std::unique_ptr<KVRBotWeb> web_;
    std::unique_ptr<KVRBotShareFiles> shareFiles_;
    std::unique_ptr<KVRBotContentSet> contentSet_;
    std::unique_ptr<KVRBotShareDocs> shareDocs_;
    ConverterFactory converterFactory_;
    bool actionsStarted_ = false;
    std::string room_;
    std::vector<std::string> users_;
    bool inRoom_ = false;
    int reconnects_ = 0;
    bool reported_ = false;
};
