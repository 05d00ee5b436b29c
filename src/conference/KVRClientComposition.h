#pragma once
// The one place the client's object graph is made, shared by the desktop client and the headless
// participant. The program's start makes the devices; the start of the work makes the room's objects in
// their order and wires the transports to the dispatcher. Every object gets its collaborators here;
// the registry only records them for the program's end and for the later parts of the start-up.
#include <functional>
#include <memory>
#include <vector>

#include "conference/KVRRoomState.h"
#include "shell/KVRRect.h"

class KVRAlerts;
class KVRAudioRecoder;
class KVRAppDelegate;
class KVRBoardContentController;
class KVRBoardShareFileManager;
class KVRPageFetchWorker;
class KVRCameraBackend;
class KVRCameraDevice;
class KVRCameraInterface;
class KVRHotKeys;
class KVRConferenceEventHandler;
class KVRConferenceHandler;
class KVRDrawingTool;
class KVRDrawObjectManager;
class KVRDeviceInfoMaker;
class KVRDocumentConverting;
class KVRMainServer;
class KVRContentUploaderProgress;
class KVRQuilloraLog;
class KVRRelayDataSink;
class KVRRelayServer;
class KVRRunLoop;
class KVRServerAlarmSink;
class KVRMainView;
class KVRSoundCardDevice;
struct KVRMainViewOptions;

// What exists before any room: the platform's objects and the launch parameters.
struct KVRClientDevices {
    std::shared_ptr<KVRRunLoop> runLoop{};  // the main thread's
    std::shared_ptr<KVRAlerts> alerts{};
    std::shared_ptr<KVRConfig> config{};  // filled in by the launch request
    std::shared_ptr<KVRSoundCardDevice> soundCard{};
    std::shared_ptr<KVRCameraBackend> cameraBackend{};
    std::shared_ptr<KVRCameraDevice> camera{};
    std::shared_ptr<KVRCameraInterface> cameraInterface{};
    std::shared_ptr<KVRHotKeys> hotKeys{};  // the push-to-talk keys; none without a desktop
    KVRSize screenSize{};  // the first screen in points; 0 × 0 without one (told to remote controllers)
    // Every voice captured or played goes to it while a lecture is recorded; made when not given.
    std::shared_ptr<KVRAudioRecoder> audioRecorder{};
    // Turns documents into board pages; without one (no QtGui) only copies upload.
    std::shared_ptr<KVRDocumentConverting> documentConverter{};
    // Each tenth of a board upload's file sent (the file, 10 to 100), on the main thread; may be empty.
    std::function<void(const std::string& file, int percent)> transferProgress{};
    // The board uploader's window (pages converted, then bytes sent); none without a desktop.
    std::shared_ptr<KVRContentUploaderProgress> uploadProgressView{};
};

// What the start of the work makes for the room.
struct KVRRoomObjects {
    KVRRoomState room;
    std::shared_ptr<KVRMainServer> mainServer;
    std::shared_ptr<KVRRelayServer> relay;
    std::shared_ptr<KVRConferenceHandler> handler;
    std::shared_ptr<KVRQuilloraLog> portalLog;
    // Answers device questions and applies device changes from the room's controllers; it outlives the
    // dispatcher, which holds it by pointer.
    std::shared_ptr<KVRDeviceInfoMaker> deviceInfoMaker;
    std::shared_ptr<KVRConferenceEventHandler> dispatcher;  // null without a main run loop
    // The board's drawings; records go out on the relay's board-data channel.
    std::shared_ptr<KVRDrawingTool> drawingTool;
    std::shared_ptr<KVRDrawObjectManager> drawObjectManager;
    // The board's contents and their operations; the dispatcher forwards content events to them.
    std::shared_ptr<KVRBoardShareFileManager> boardShareFileManager;
    std::shared_ptr<KVRBoardContentController> boardContents;
    // Page images (and pasted pictures) fetched off the main thread; null without a main run loop.
    std::shared_ptr<KVRPageFetchWorker> pageFetches;
};

// Where the transports deliver: the dispatcher, or a sink a front end puts in front of it (it forwards
// to the dispatcher). Plugged in before any packet can arrive.
struct KVRRoomSinks {
    std::shared_ptr<KVRServerAlarmSink> alarms;
    std::shared_ptr<KVRRelayDataSink> relayData;
};
using KVRRoomSinkFactory = std::function<KVRRoomSinks(const KVRRoomObjects&)>;

class KVRClientComposition {
public:
    // Registers the devices (the launch parameters are made here when none are given) and makes the
    // launch receiver and the main view's logic on them. The run loop must be there.
    explicit KVRClientComposition(KVRClientDevices devices);
    // The transports stop, then the registry lets go of everything, newest first.
    ~KVRClientComposition();
    KVRClientComposition(const KVRClientComposition&) = delete;
    KVRClientComposition& operator=(const KVRClientComposition&) = delete;

    const KVRClientDevices& devices() const { return devices_; }
    KVRAppDelegate& appDelegate() { return *appDelegate_; }
    KVRMainView& mainView() { return *mainView_; }

    // The devices as the program's start registered them (a missing one stays null).
    static KVRClientDevices registeredDevices();
    // Records the devices in the registry; the launch parameters are made here when none are given.
    static KVRClientDevices registerDevices(KVRClientDevices devices);

    // Makes the room's objects from the devices, wires the transports to the dispatcher (or to the
    // sinks `sinks` makes) and records them in the registry.
    static KVRRoomObjects makeRoom(const KVRClientDevices& devices, const KVRMainViewOptions& options,
                                   KVRRunLoop& timerLoop, const KVRRoomSinkFactory& sinks = {});

private:
    KVRClientDevices devices_;
    std::unique_ptr<KVRAppDelegate> appDelegate_;
    std::shared_ptr<KVRMainView> mainView_;
};
