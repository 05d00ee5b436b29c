#include "conference/KVRClientComposition.h"

#include "app/KVRAppDelegate.h"
#include "app/KVRConferenceTime.h"
#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"
#include "audio/KVRSoundCardDevice.h"
#include "board/KVRBoardContentController.h"
#include "board/KVRBoardDocumentServer.h"
#include "board/KVRBoardShareFileManager.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawingTool.h"
#include "board/KVRPageFetchWorker.h"
#include "board/KVRPageFetcher.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRConferenceHandler.h"
#include "conference/KVRMainView.h"
#include "control/KVRMainServer.h"
#include "platform/KVRAlerts.h"
#include "portal/KVRQuilloraLog.h"
#include "record/KVRAudioRecoder.h"
#include "relay/KVRRelayServer.h"
#include "room/KVRConferenceControl.h"
#include "room/KVRConferenceShareFileList.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"
#include "tools/KVRContentUploaderController.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"
#include "video/KVRDeviceInfoMaker.h"

#include <cstdlib>

namespace {
// Where page images are fetched from: the server address, unless the devices name another base.
KVRPageFetcher::Base pageBase(const std::string& httpBase, std::weak_ptr<const KVRConfig> config) {
    if (!httpBase.empty()) {
        KVRLog("initWork : page images come from %s (KELVARA_HTTP_BASE)", httpBase.c_str());
        return [httpBase] { return httpBase; };
    }
    return [config] {
        auto c = config.lock();
        return "http://" + (c ? c->stringValue("SIP").value_or("") : std::string());
    };
}
}  // namespace

KVRClientComposition::KVRClientComposition(KVRClientPlatform devices)
    : devices_(registerDevices(std::move(devices))), appDelegate_(std::make_unique<KVRAppDelegate>(devices_.config)),
      mainView_(std::make_shared<KVRMainView>(*devices_.runLoop, devices_, roomFactory(devices_))) {
    KVRGlobalData::sharedGlobalData()->setMainView(mainView_);
}

KVRClientComposition::~KVRClientComposition() {
    // The transports stop before the registry's objects go, so no late callback finds them half gone.
    if (const auto& main = mainView_->roomObjects().mainServer) main->disconnectFromServer();
    mainView_.reset();
    KVRGlobalData::sharedGlobalData()->releaseAll();
}

KVRRoomFactory KVRClientComposition::roomFactory(const KVRClientPlatform& devices) {
    return [devices](const KVRMainViewOptions& options, KVRRunLoop& timerLoop, const KVRRoomSinkFactory& sinks) {
        return makeRoom(devices, options, timerLoop, sinks);
    };
}

KVRClientPlatform KVRClientComposition::registerDevices(KVRClientPlatform devices) {
    if (!devices.config) devices.config = std::make_shared<KVRConfig>();
    if (const char* env = std::getenv("KELVARA_HTTP_BASE"); devices.httpBase.empty() && env && *env)
        devices.httpBase = env;
    auto* g = KVRGlobalData::sharedGlobalData();
    g->setRunLoop(devices.runLoop);
    g->setAlerts(devices.alerts);
    g->setKvrcConfig(devices.config);
    KVRLogSettings::setLaunchParameters(devices.config);
    g->setSoundCardDevice(devices.soundCard);
    g->setCameraDevice(devices.camera);
    g->setCameraInterface(devices.cameraInterface);
    if (!devices.audioRecorder) {
        KVRAudioRecoder::Options options;
        // Without a private folder the recorder refuses to start; voices are never written elsewhere.
        options.tempFolder = KVRGlobalData::getLocalDocumentTempFolder().value_or(std::string());
        devices.audioRecorder = std::make_shared<KVRAudioRecoder>(options);
    }
    g->setAudioRecoder(devices.audioRecorder);
    return devices;
}

KVRRoomObjects KVRClientComposition::makeRoom(const KVRClientPlatform& devices, const KVRMainViewOptions& options,
                                              KVRRunLoop& timerLoop, const KVRRoomSinkFactory& sinks) {
    KVRRoomObjects o;
    // The state objects first, each made from the ones it reads.
    auto& room = o.room;
    room.config = devices.config;
    room.rooms = std::make_shared<KVRSubroomList>(room.config);
    room.users = std::make_shared<KVRConferenceUserList>(room.rooms);
    room.state = std::make_shared<KVRCurrentConferenceInfo>(room.config, room.rooms, room.users);
    room.time = std::make_shared<KVRConferenceTime>(room.config, &timerLoop);
    room.shareFiles = std::make_shared<KVRConferenceShareFileList>(room.time);

    // Then the transports, the join and the portal log on them, and the dispatcher.
    o.mainServer = std::make_shared<KVRMainServer>(devices.runLoop, options.control);
    auto relayOptions = options.relay;
    relayOptions.waitLoop = devices.runLoop;
    o.relay = KVRRelayServer::initWithDelegateEx(relayOptions);
    if (!o.relay) KVRLog("initWork : the relay socket could not be made");
    o.handler = std::make_shared<KVRConferenceHandler>(o.mainServer, o.relay, room);
    auto control = std::make_shared<KVRMainServerControl>(o.mainServer);
    o.portalLog = std::make_shared<KVRQuilloraLog>(control, room);
    if (devices.runLoop) {
        o.dispatcher =
            std::make_shared<KVRConferenceEventHandler>(devices.runLoop, control, room, o.portalLog, options.events);
        o.dispatcher->setConferenceRoomOps(o.handler.get());
        std::weak_ptr<KVRConferenceEventHandler> dispatcher = o.dispatcher;
        o.deviceInfoMaker = std::make_shared<KVRDeviceInfoMaker>(
            devices.camera, devices.soundCard, devices.screenSize,
            [dispatcher] {
                if (auto d = dispatcher.lock()) d->restartLocalCamera();
            },
            [control](const std::string& user, KVRClientCommandCode command, const std::string& text) {
                return control->sendToClientEx(user, command, text);
            });
        o.dispatcher->setDeviceInfoMaker(o.deviceInfoMaker.get());
        o.dispatcher->setContentUploaderFactory(
            [runLoop = devices.runLoop, alerts = devices.alerts, converter = devices.documentConverter,
             progress = devices.transferProgress, view = devices.uploadProgressView, room] {
                auto options = [room] {
                    KVRContentUploaderController::Options opt;
                    const auto& c = *room.config;
                    opt.fileServerHost = c.stringValue("SIP").value_or("");
                    opt.fileServerPort = kvr::leadingInteger(c.stringValue("FSP").value_or("0"));
                    opt.logServerHost = c.llEventUploadServerIP();
                    opt.logServerPort = c.llEventUploadServerPort();
                    const int64_t roomNo = room.rooms ? room.rooms->getSelectedSubRoomNo() : 0;
                    opt.tempFolder = KVRGlobalData::getDocumentTempFolder(roomNo).value_or("");
                    opt.serverFolder = KVRGlobalData::getDocumentServerFolderEx(roomNo);
                    return opt;
                };
                auto transfer = [runLoop, progress](std::weak_ptr<KVRFileTransferDelegate> delegate) {
                    auto t = std::make_shared<KVRFileTransfer>(runLoop, "", 0, std::move(delegate));
                    t->setProgress(progress);
                    return t;
                };
                auto up = KVRContentUploaderController::make(runLoop, transfer, converter, alerts, options());
                up->setOptionsProvider(options);
                up->setProgressView(view);
                return up;
            });
        KVRRoomSinks to{o.dispatcher, o.dispatcher};
        if (sinks) {
            auto plugged = sinks(o);
            if (plugged.alarms) to.alarms = plugged.alarms;
            if (plugged.relayData) to.relayData = plugged.relayData;
        }
        o.mainServer->setAlarmSink(to.alarms);
        if (o.relay) o.relay->setDataSink(to.relayData);
    } else {
        KVRLog("initWork : no main run loop; server events will not be handled");
    }

    o.drawingTool = std::make_shared<KVRDrawingTool>();
    std::weak_ptr<KVRRelayServer> relay = o.relay;
    std::weak_ptr<const KVRConfig> config = room.config;
    o.drawObjectManager = std::make_shared<KVRDrawObjectManager>(
        o.drawingTool,
        [config] {
            auto c = config.lock();
            return c ? c->stringValue("UID").value_or("") : std::string();
        },
        kvrSystemClock(),
        [relay](std::span<const uint8_t> packet) {
            if (auto r = relay.lock()) r->sendBoardData(packet.data(), static_cast<uint32_t>(packet.size()));
        });

    auto documents = std::make_shared<KVRMainServerBoardDocuments>(o.mainServer);
    std::weak_ptr<const KVRSubroomList> rooms = room.rooms;
    o.boardShareFileManager = std::make_shared<KVRBoardShareFileManager>(
        documents,
        [config] {
            auto c = config.lock();
            return c ? c->stringValue("UID").value_or("") : std::string();
        },
        [rooms] {
            auto r = rooms.lock();
            return r ? r->getOwnerID() : std::string();
        });
    auto pages = std::make_shared<KVRPageFetcher>(pageBase(devices.httpBase, config),
                                                  [] { return KVRGlobalData::getLocalDocumentTempFolder(); });
    o.boardContents = std::make_shared<KVRBoardContentController>(
        o.boardShareFileManager, documents, room, o.drawObjectManager, devices.alerts,
        [pages](int64_t subRoomNo, const std::string& fileName) { return pages->fetch(subRoomNo, fileName); });
    if (o.dispatcher) o.dispatcher->setBoardContents(o.boardContents);
    if (devices.runLoop)
        o.pageFetches = std::make_shared<KVRPageFetchWorker>(
            [pages](int64_t subRoomNo, const std::string& fileName) { return pages->fetch(subRoomNo, fileName); },
            devices.runLoop);

    auto* g = KVRGlobalData::sharedGlobalData();
    g->setBoardShareFileManager(o.boardShareFileManager);
    g->setDrawingTool(o.drawingTool);
    g->setDrawObjectManager(o.drawObjectManager);
    g->setMainServer(o.mainServer);
    g->setRelayServer(o.relay);
    g->setConferenceHandler(o.handler);
    g->setSubroomList(room.rooms);
    g->setConferenceTime(room.time);
    g->setCurrentConferenceInfo(room.state);
    g->setConferenceUserList(room.users);
    g->setQuilloraLog(o.portalLog);
    g->setConferenceShareFileList(room.shareFiles);
    g->setConferenceEventHandler(o.dispatcher);
    return o;
}
