/*
 * Builds the desktop client. makeDevices creates the Qt, PulseAudio and camera backends in a
 * KVRClientPlatform; the constructor wraps it in a KVRClientComposition and a main window and
 * registers a panel factory with roomPanels_ for each room role, plus conference-start callbacks.
 * When the window reports a room, roomMade builds the conference windows, the recording and the
 * room view, which is given roomPanels_ for its panels. Callbacks reach the dispatcher and relay
 * through weak pointers and the views through guarded pointers, so late calls do nothing. The
 * destructor releases parts in a fixed order so views go before the room objects they share.
 */
#include "app/ui/KVRDesktopComposition.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRStrings.h"
#include "app/KVRTextSplit.h"
#include "app/KVRUserFolders.h"
#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRAudioOutputChannel.h"
#include "audio/KVRAudioOutputChannelManager.h"
#include "audio/KVRAudioRelaySender.h"
#include "audio/KVRSoundCardDevice.h"
#include "board/KVRDocumentConverter.h"
#include "board/ui/KVRBoardBackView.h"
#include "board/ui/KVRBoardContainerView.h"
#include "board/ui/KVRDoShareListContainerView.h"
#include "board/ui/KVRProgressIndicator.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRConferenceVideoWallHost.h"
#include "conference/KVRMainView.h"
#include "conference/ui/KVRConferenceWindows.h"
#include "conference/ui/KVRMainWindow.h"
#include "control/KVRMainServer.h"
#include "platform/pulse/KVRPulseAudioBackend.h"
#include "platform/qt/KVRQtAlerts.h"
#include "platform/qt/KVRQtCameraBackend.h"
#include "platform/qt/KVRQtHotKeys.h"
#include "platform/qt/KVRQtRunLoop.h"
#include "platform/qt/KVRQtScreenBackend.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "record/KVRAudioRecoder.h"
#include "record/ui/KVRDesktopRecording.h"
#include "relay/KVRRelayServer.h"
#include "relay/KVRRelayVideoSink.h"
#include "room/KVRConferenceControl.h"
#include "room/KVRSubroomList.h"
#include "shell/KVRRoomRole.h"
#include "shell/ui/KVRFonts.h"
#include "shell/ui/KVRMainStatusbarView.h"
#include "shell/ui/KVRQuilloraMainView.h"
#include "tools/KVRContentUploaderController.h"
#include "tools/KVRTextChatController.h"
#include "tools/ui/KVRContentUploaderWindow.h"
#include "tools/ui/KVRDocumentOpeners.h"
#include "tools/ui/KVREnqueteAckView.h"
#include "tools/ui/KVREnqueteView.h"
#include "tools/ui/KVRShareFileView.h"
#include "tools/ui/KVRTextChatView.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"
#include "video/KVRScreenVideoResource.h"
#include "video/KVRVideoDataSender.h"
#include "video/KVRVideoWall.h"
#include "video/ui/KVRClientEnlargeVideoView.h"
#include "video/ui/KVRClientVideoBackView.h"
#include "board/ui/KVRBoardTrace.h"
#include "record/ui/KVRWindowStack.h"
#include "video/ui/KVRScreenCaptureFlow.h"
#include "video/ui/KVRSeminarVideoView.h"
#include "web/ui/KVRBrowserWindows.h"
#include "web/ui/KVRWebSahreBackView.h"

// Runs inside the constructor's initialiser list, before any member built from the client exists.
KVRClientPlatform KVRDesktopComposition::makeDevices(const Options& options) {
    KVRClientPlatform d;
    d.runLoop = std::make_shared<KVRQtRunLoop>();
    d.alerts = std::make_shared<KVRQtAlerts>();
    // The camera and the sound devices exist before the device check; the room's local tile starts the
    // camera. Without a camera or a sound server their lists stay empty.
    std::shared_ptr<KVRCameraBackend> cameraBackend;
    // testCamera swaps in a synthetic pattern source; the camera device and interface below see
    // the same backend type either way.
    if (options.testCamera)
        cameraBackend = std::make_shared<KVRTestPatternCamera>();
    else
        cameraBackend = std::make_shared<KVRQtCameraBackend>();
    d.cameraBackend = cameraBackend;
    // The backend's device list is read once, here.
    d.camera = std::make_shared<KVRCameraDevice>(cameraBackend->devices());
    d.cameraInterface = std::make_shared<KVRCameraInterface>(cameraBackend, d.camera);
    d.soundCard = std::make_shared<KVRSoundCardDevice>(KVRPulseAudioBackend::create());
    d.hotKeys = std::make_shared<KVRQtHotKeys>();
    // Without a primary screen, screenSize keeps its default value.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        d.screenSize = {screen->size().width(), screen->size().height()};
    auto converter = std::make_shared<KVRDocumentConverter>(d.runLoop);
    // The converter's refusals become warning notices; the lambda holds its own shared pointer to
    // alerts.
    converter->setRefused([alerts = d.alerts](const std::string& message) {
        alerts->showNotice(message, KVRStrings::text("IDS_BTNNAME_OK"), KVRAlerts::Warning);
    });
    d.documentConverter = converter;
    d.uploadProgressView = std::make_shared<KVRContentUploaderWindow>(d.runLoop);
    return d;
}

// window_ is built from client_->devices(), and members initialise in declaration order, so
// client_ must be declared before window_.
KVRDesktopComposition::KVRDesktopComposition(Options options)
    : options_(options), windowStack_(std::make_shared<KVRWindowStack>()),
      client_(std::make_unique<KVRClientComposition>(makeDevices(options))),
      window_(std::make_unique<KVRMainWindow>(client_->devices())) {
    // The registration is kept until the destructor resets it, right after the window drops the
    // main view.
    mainViewRegistration_ = client_->mainView().holdDelegate(window_.get());
    const auto& devices = client_->devices();
    documentOpeners_ =
        std::make_unique<KVRDocumentOpeners>(devices.runLoop, devices.alerts, devices.httpBase, window_.get());
    browsers_ =
        std::make_unique<KVRBrowserWindows>(devices.runLoop, [config = devices.config, base = devices.httpBase] {
            return KVRWebTargetPolicy::forLaunch(config.get(), base);
        });
    window_->setMainView(&client_->mainView());
    window_->setRoomMade([this](const KVRRoomObjects& room) { roomMade(room); });
    roomPanels_.registerPanel(KVRRoomPanels::Role::TextChat, [this](QWidget* parent, const KVRRoomObjects& room) {
        return makeTextChat(parent, room);
    });
    // chat_ is null until a chat panel has been made, so this start does nothing then.
    roomPanels_.addConferenceStart([this] {
        if (chat_) chat_->startConference();
    });
    registerVideoWall();
    registerPolls();
    registerBoard();
    registerWebShare();
    registerShareFiles();
    KVRFonts::installSubstitutions();
}

void KVRDesktopComposition::roomMade(const KVRRoomObjects& room) {
    const auto& devices = client_->devices();
    // control is null when the room has no main server.
    auto control = room.mainServer ? std::make_shared<KVRMainServerControl>(room.mainServer) : nullptr;
    // Conference windows are remade for every room; the recording is made only for the first room
    // with a dispatcher and kept for later ones.
    conferenceWindows_ =
        std::make_unique<KVRConferenceWindows>(room.dispatcher, window_.get(), devices.runLoop, control);
    // The lecture recording answers the record button and the lecture clock through the dispatcher.
    if (room.dispatcher && !recording_)
        recording_ = std::make_unique<KVRDesktopRecording>(room, devices, window_.get(), windowStack_);
    // The room view is made only once, and only for a room with a dispatcher.
    if (window_->quilloraMainView() || !room.dispatcher) return;
    KVRQuilloraMainViewParts parts;
    parts.room = room;
    parts.runLoop = devices.runLoop;
    parts.control = std::make_shared<KVRMainServerControl>(room.mainServer);
    parts.soundCard = devices.soundCard;
    parts.alerts = devices.alerts;
    parts.panels = &roomPanels_;
    // The view gets the window's room view parent, so Qt deletes it with that parent.
    auto* view = new KVRQuilloraMainView(std::move(parts), window_->roomViewParent());
    // A registered video wall takes its screen type's block; without one the wall's area stays whole.
    if (roomPanels_.hasPanel(KVRRoomPanels::Role::VideoWall))
        view->setScreenVideoResource(
            [](int64_t type) { return std::optional<KVRSize>(KVRScreenVideoResource::getVideoBlock(type)); });
    window_->setRoomView(view);
}

QWidget* KVRDesktopComposition::makeTextChat(QWidget* parent, const KVRRoomObjects& room) {
    // Any earlier chat and its registration go first, so only one chat controller exists at a
    // time.
    releaseTextChat();
    // A weak pointer, so the send callback does nothing once the relay is gone instead of keeping
    // it alive.
    std::weak_ptr<KVRRelayServer> relay = room.relay;
    KVRTextChatController::Options options;
    // Kept where a reboot does not empty it; without a safe private folder the chat keeps no log.
    options.logFolder = KVRUserFolders::dataFolder("chat").value_or(std::string());
    std::weak_ptr<KVRConferenceEventHandler> uploads = room.dispatcher;
    options.uploadLog = [uploads](const std::string& file, const std::string& destination) {
        auto d = uploads.lock();
        // The upload reports failure when the dispatcher is gone.
        return d && d->uploadContentFileWithTypeEx(KVRContentUploaderController::ChatLog, file, destination);
    };
    chat_ = std::make_unique<KVRTextChatController>(
        client_->devices().runLoop, room.room, room.portalLog,
        [relay](std::span<const uint8_t> payload) {
            if (auto r = relay.lock()) r->sendText(payload.data(), static_cast<uint32_t>(payload.size()));
        },
        options);
    // chat_ serves as the dispatcher's chat view delegate while chatRegistration_ lives.
    if (room.dispatcher)
        chatRegistration_ = room.dispatcher->hold(&KVRConferenceEventHandler::setDelegateChatView, chat_.get());
    std::weak_ptr<KVRConferenceEventHandler> dispatcher = room.dispatcher;
    return new KVRTextChatView(
        *chat_, client_->devices().runLoop, KVRRoomRole::kindOf(room.room.config.get()), room.room.users,
        room.room.state,
        [dispatcher] {
            if (auto d = dispatcher.lock()) d->toggleChatWindow();
        },
        parent);
}

void KVRDesktopComposition::releaseTextChat() {
    // The registration goes before the controller, so the dispatcher is not left holding a freed
    // delegate.
    chatRegistration_.reset();
    chat_.reset();
}

namespace {
// Bundles the dispatcher calls that the poll views make, each through a weak pointer; after the
// dispatcher is gone they do nothing and sendConfInfo returns false.
KVREnqueteCalls pollCalls(const std::shared_ptr<KVRConferenceEventHandler>& dispatcher) {
    std::weak_ptr<KVRConferenceEventHandler> weak = dispatcher;
    KVREnqueteCalls calls;
    calls.sendConfInfo = [weak] {
        auto d = weak.lock();
        return d && d->sendConfInfo();
    };
    calls.shareEnqueteContent = [weak](const std::string& path, const std::string& title) {
        if (auto d = weak.lock()) d->shareEnqueteContent(path, title);
    };
    calls.showLLStudyInfo = [weak](int64_t kind) {
        if (auto d = weak.lock()) d->showLLStudyInfo(kind);
    };
    // The poll pages go to the documents folder of a room number no real room has.
    calls.nextFilename = [](const std::string& title, const std::string& ext) {
        return KVRGlobalData::createNextFilename(9990, title, ext);
    };
    return calls;
}
}  // namespace

void KVRDesktopComposition::registerPolls() {
    // Each poll panel gets its own call bundle; the acknowledgement view also takes the run loop
    // captured at registration.
    roomPanels_.registerPanel(KVRRoomPanels::Role::EnquetePanel, [](QWidget* parent, const KVRRoomObjects& room) {
        return new KVREnqueteView(room.room, room.portalLog, pollCalls(room.dispatcher), room.dispatcher, parent);
    });
    roomPanels_.registerPanel(KVRRoomPanels::Role::EnqueteAckPanel,
                              [runLoop = client_->devices().runLoop](QWidget* parent, const KVRRoomObjects& room) {
                                  return new KVREnqueteAckView(runLoop, room.room, room.portalLog,
                                                               pollCalls(room.dispatcher), room.dispatcher, parent);
                              });
}

void KVRDesktopComposition::registerVideoWall() {
    // The lambdas capture a copy of the platform struct, so the device pointers stay alive as long
    // as the factories.
    roomPanels_.registerPanel(KVRRoomPanels::Role::VideoWall,
                              [devices = client_->devices()](QWidget* parent, const KVRRoomObjects& room) {
                                  return makeVideoWallPanel(devices, parent, room);
                              });
    roomPanels_.registerPanel(KVRRoomPanels::Role::SeminarVideo,
                              [devices = client_->devices()](QWidget* parent, const KVRRoomObjects& room) {
                                  return makeSeminarVideoPanel(devices, parent, room);
                              });
    roomPanels_.registerPanel(KVRRoomPanels::Role::CloseUp, [](QWidget* parent, const KVRRoomObjects& room) {
        // The close-up view only needs to know whether the room is a seminar.
        const bool seminar = KVRRoomRole::kindOf(room.room.config.get()) == KVRRoomKind::Seminar;
        return new KVRClientEnlargeVideoView(room.dispatcher, seminar, parent);
    });
}

void KVRDesktopComposition::registerBoard() {
    roomPanels_.registerPanel(KVRRoomPanels::Role::Board, [this](QWidget* parent, const KVRRoomObjects& room) {
        // board_ is a guarded pointer, reassigned for each board made; boardListeners and the
        // conference start read it.
        board_ = new KVRBoardBackView(room, client_->devices().runLoop, parent);
        // With boardTrace set, board events are written to stderr with a "kelvara: " prefix.
        if (options_.boardTrace)
            new KVRBoardTrace(room.drawObjectManager, board_->containerView()->boardView(),
                              [](const std::string& text) { std::fprintf(stderr, "kelvara: %s\n", text.c_str()); });
        board_->containerView()->setSaveServices(KVRBoardContainerView::desktopSaveServices(client_->devices().alerts));
        documentOpeners_->attach(room);
        // Listeners are set only after board_ is assigned, because boardListeners captures the
        // current board.
        if (room.boardContents) room.boardContents->setListeners(boardListeners());
        // The capture flow takes the new board as its dialog parent, so it is remade with each
        // board.
        makeScreenCapture(room, board_);
        return board_.data();
    });
    roomPanels_.registerPanel(KVRRoomPanels::Role::DocumentList, [this](QWidget* parent, const KVRRoomObjects& room) {
        // Every document list action goes through this weak pointer and does nothing once the
        // dispatcher is gone.
        std::weak_ptr<KVRConferenceEventHandler> weak = room.dispatcher;
        KVRDoShareListContainerView::Actions actions;
        actions.selectedContent = [weak](const std::string& fileName) {
            if (auto d = weak.lock()) d->selectedContent(fileName);
        };
        actions.deleteContentGroup = [weak](const std::string& title) {
            if (auto d = weak.lock()) d->deleteContentGroup(title);
        };
        actions.deleteContentPage = [weak](const std::string& title, const std::string& fileName) {
            if (auto d = weak.lock()) d->deleteContentPage(title, fileName);
        };
        actions.shareCurrentContent = [weak] {
            if (auto d = weak.lock()) d->shareCurrentContent();
        };
        *documentList_ = new KVRDoShareListContainerView(room.boardShareFileManager, room.room, actions, parent);
        // The view is stored inside documentList_, a shared holder, so listeners copied before
        // this panel was made still reach it.
        return documentList_->data();
    });
    roomPanels_.addConferenceStart([this] {
        if (board_) board_->startConference();
    });
    // The document menu opens server content for whichever room the menu is used in.
    roomPanels_.setDocumentMenu(
        [this](const KVRRoomObjects& room) { documentOpeners_->openServerContent(room.room, room.dispatcher); });
}

KVRBoardContentController::Listeners KVRDesktopComposition::boardListeners() {
    // The views may go before the room's contents do; they are reached through guarded pointers only.
    QPointer<KVRBoardBackView> board = board_;
    // The holder itself is copied, not the pointer inside it, so a list made after this call is
    // still reached.
    auto list = documentList_;
    KVRBoardContentController::Listeners listeners;
    listeners.contentsChanged = [list] {
        if (*list) (*list)->refresh();
    };
    // Raises and activates the board's top-level window, not the board widget alone.
    listeners.bringToFront = [board] {
        if (!board) return;
        QWidget* window = board->window();
        window->raise();
        window->activateWindow();
    };
    // The container's progress indicator runs while contents are being fetched.
    listeners.fetching = [board](bool fetching) {
        if (!board) return;
        auto* progress = board->containerView()->progressIndicator();
        fetching ? progress->start() : progress->stop();
    };
    return listeners;
}

void KVRDesktopComposition::registerWebShare() {
    roomPanels_.registerPanel(KVRRoomPanels::Role::WebShare, [this](QWidget* parent, const KVRRoomObjects& room) {
        // Without a safe temporary folder the web share gets an empty path.
        webShare_ =
            new KVRWebSahreBackView(room, client_->devices().runLoop,
                                    KVRWebTargetPolicy::forLaunch(room.room.config.get(), client_->devices().httpBase),
                                    KVRGlobalData::getLocalDocumentTempFolder().value_or(std::string()), parent);
        // Shared pages open through browsers_, which the destructor releases before the client.
        webShare_->setBrowserOpener(
            [this](const QString& address, const QString& title) { browsers_->openSharedPage(address, title); });
        return webShare_.data();
    });
    roomPanels_.addConferenceStart([this] {
        if (webShare_) webShare_->startConference();
        // Browser pages come from the main view's current room objects, not from the room the
        // panel was made for.
        openBrowserPagesFrom(client_->mainView().roomObjects());
    });
}

void KVRDesktopComposition::openBrowserPagesFrom(const KVRRoomObjects& room) {
    // The help page opener is set only when both the room view and its status bar exist.
    if (auto* view = window_->quilloraMainView(); view && view->mainStatusbarView()) {
        view->mainStatusbarView()->setHelpPageOpener([this](const std::string& url, const std::string& title) {
            browsers_->openGuide(QString::fromStdString(url), QString::fromStdString(title));
        });
    }
    browsers_->attach(room);
}

namespace {
KVRShareFileController::Options shareFileOptions(const KVRRoomState& room) {
    KVRShareFileController::Options o;
    if (const auto& c = room.config) {
        // Missing launch values give an empty host and user, and the port is parsed from "0".
        o.host = c->stringValue("SIP").value_or("");
        o.port = kvr::leadingInteger(c->stringValue("FSP").value_or("0"));
        o.userID = c->stringValue("UID").value_or("");
    }
    // Sub-room 0 is used when the room has no sub-room list.
    o.rootFolder = KVRShareFileController::rootFolderFor(room.rooms ? room.rooms->getSelectedSubRoomNo() : 0);
    return o;
}
}  // namespace

void KVRDesktopComposition::registerShareFiles() {
    roomPanels_.registerPanel(KVRRoomPanels::Role::ShareFile, [this](QWidget* parent, const KVRRoomObjects& room) {
        std::weak_ptr<KVRConferenceEventHandler> dispatcher = room.dispatcher;
        // The list-changed notice returns false once the dispatcher is gone.
        auto controller =
            KVRShareFileController::make(client_->devices().runLoop, shareFileOptions(room.room), [dispatcher] {
                auto d = dispatcher.lock();
                return d && d->sendShareFileListChanged();
            });
        shareFiles_ = new KVRShareFileView(room.room, controller, client_->devices().alerts,
                                           KVRShareFileView::fileDialogs(), parent);
        // The room state is kept so the conference start can rebuild the options after the
        // sub-room is chosen.
        shareFileRoom_ = room.room;
        return shareFiles_.data();
    });
    roomPanels_.addConferenceStart([this] {
        if (!shareFiles_) return;
        // The sub-room is known by now; the folder is fixed from here on.
        shareFiles_->controller()->setOptions(shareFileOptions(shareFileRoom_));
        shareFiles_->startConference();
    });
}

void KVRDesktopComposition::makeScreenCapture(const KVRRoomObjects& room, QWidget* dialogParent) {
    // The previous flow is released before the new one is made; the screen backend is made once
    // and reused.
    screenCapture_.reset();
    if (!screenBackend_) screenBackend_ = std::make_shared<KVRQtScreenBackend>();
    // Without a safe private folder no capture file is written, so nothing is uploaded either.
    screenCapture_ = std::make_unique<KVRScreenCaptureFlow>(
        room.dispatcher, screenBackend_, client_->devices().alerts,
        KVRGlobalData::getLocalDocumentTempFolder().value_or(std::string()), dialogParent);
}

namespace {
// The camera's pictures to the relay, and the voice channels of the room, as tiles make them.
KVRVideoTileDevices videoTileDevices(const KVRClientPlatform& devices, const KVRRoomObjects& room) {
    // Tiles get the camera interface even when there is no relay; only the relay sink is then left
    // unset.
    KVRVideoTileDevices tiles;
    tiles.camera = devices.cameraInterface;
    // What the local camera films goes to the relay.
    if (devices.cameraInterface && room.relay)
        devices.cameraInterface->videoDataSender().setSink(std::make_shared<KVRRelayVideoSink>(room.relay));
    const auto soundCard = devices.soundCard;
    if (soundCard && soundCard->audioBackend()) {
        // right stays null without a dispatcher.
        std::shared_ptr<const KVRSpeakingRight> right;
        if (room.dispatcher) right = room.dispatcher->speakingRight();
        // What the tiles capture and play also goes to the lecture recorder.
        const std::shared_ptr<KVRAudioRecordSink> recorder = devices.audioRecorder;
        // Without a relay the tiles get no voice input factory, only the output factory.
        if (const auto relay = room.relay)
            tiles.voiceInput = [soundCard, relay, right, recorder] {
                auto input = std::make_shared<KVRAudioInputChannel>(
                    soundCard->audioBackend(), std::make_shared<KVRAudioRelaySender>(relay), right, soundCard);
                input->setRecordSink(recorder);
                return input;
            };
        // Each call makes a new output channel, also fed to the recorder.
        tiles.makeVoiceOutput = [soundCard, recorder] {
            auto output = std::make_shared<KVRAudioOutputChannel>(soundCard->audioBackend(), soundCard);
            output->setRecordSink(recorder);
            return output;
        };
    }
    // Decides below whether the wall or the seminar video receives remote media.
    tiles.seminar = KVRRoomRole::kindOf(room.room.config.get()) == KVRRoomKind::Seminar;
    return tiles;
}
}  // namespace

QWidget* KVRDesktopComposition::makeVideoWallPanel(const KVRClientPlatform& devices, QWidget* parent,
                                                   const KVRRoomObjects& room) {
    KVRVideoTileDevices tiles = videoTileDevices(devices, room);
    const bool seminar = tiles.seminar;
    std::unique_ptr<KVRVideoWallHost> host;
    // host is null without a dispatcher.
    if (room.dispatcher) host = std::make_unique<KVRConferenceVideoWallHost>(*room.dispatcher);
    // The wall keeps only the raw host pointer; the back view takes ownership of the host below.
    auto wall = std::make_shared<KVRVideoWall>(room.room, std::move(tiles), host.get());
    // A seminar room's video and voice go to the seminar video in the panel column instead.
    if (room.dispatcher && !seminar) {
        // The wall is both the video and the audio sink.
        room.dispatcher->setRemoteVideoSink(wall);
        room.dispatcher->setRemoteAudioSink(wall);
    }
    // The panel gets the alerts, sound card and camera for its own controls.
    KVRVideoWallPanelServices services{devices.alerts, devices.soundCard, devices.camera};
    return new KVRClientVideoBackView(room, std::move(wall), std::move(host), std::move(services), parent);
}

QWidget* KVRDesktopComposition::makeSeminarVideoPanel(const KVRClientPlatform& devices, QWidget* parent,
                                                      const KVRRoomObjects& room) {
    KVRSeminarVideoDevices seminar;
    seminar.tile = videoTileDevices(devices, room);
    // The same voice input factory as the tile, and empty when there is no relay.
    seminar.voiceInput = seminar.tile.voiceInput;
    // playback stays null without a sound backend.
    if (devices.soundCard && devices.soundCard->audioBackend()) {
        seminar.playback =
            std::make_shared<KVRAudioOutputChannelManager>(devices.soundCard->audioBackend(), devices.soundCard);
        seminar.playback->setRecordSink(devices.audioRecorder);
    }
    // The seminar video consumes the device bundle.
    auto video = std::make_shared<KVRSeminarVideo>(room.room, std::move(seminar));
    return new KVRSeminarVideoView(room, std::move(video), devices.camera, parent);
}

KVRDesktopComposition::~KVRDesktopComposition() {
    // The window drops the main view and its delegate registration first, so no main view call
    // reaches a window being torn down.
    window_->setMainView(nullptr);
    mainViewRegistration_.reset();
    // The room's views share the room's objects; they go while the client still holds them in order.
    window_->releaseRoomView();
    releaseTextChat();
    // The browsers detach while client_ still exists, because roomObjects() comes from it.
    browsers_->detach(client_->mainView().roomObjects());
    browsers_.reset();
    screenCapture_.reset();
    // From here on, nothing may reach the room objects through the client.
    client_.reset();
    // The dispatcher, gone with the client, held the openers.
    documentOpeners_.reset();
    // The recording and the conference windows were given window_.get(), so they go before the
    // window.
    recording_.reset();
    conferenceWindows_.reset();
    // The window goes last, after everything that used it as a parent or delegate.
    window_.reset();
}

void KVRDesktopComposition::show() {
    // viewDidLoad runs only after the window has been shown.
    window_->show();
    client_->mainView().viewDidLoad();
}
