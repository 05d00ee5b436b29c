#pragma once
// The one place the client's object graph is made, shared by the desktop client and the headless
// participant. The program's start makes the devices; the start of the work makes the room's objects in
// their order and wires the transports to the dispatcher. Every object gets its collaborators here;
// the registry only records them for the program's end and for the later parts of the start-up.
#include <functional>
#include <memory>
#include <vector>

#include "app/KVRClientPlatform.h"
#include "room/KVRRoomObjects.h"
#include "room/KVRRoomState.h"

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

class KVRClientComposition {
public:
    // Registers the devices (the launch parameters are made here when none are given) and makes the
    // launch receiver and the main view's logic on them. The run loop must be there.
    explicit KVRClientComposition(KVRClientPlatform devices);
    // The transports stop, then the registry lets go of everything, newest first.
    ~KVRClientComposition();
    KVRClientComposition(const KVRClientComposition&) = delete;
    KVRClientComposition& operator=(const KVRClientComposition&) = delete;

    const KVRClientPlatform& devices() const { return devices_; }
    KVRAppDelegate& appDelegate() { return *appDelegate_; }
    KVRMainView& mainView() { return *mainView_; }

    // Records the devices in the registry; the launch parameters are made here when none are given.
    static KVRClientPlatform registerDevices(KVRClientPlatform devices);

    // Makes the room's objects from the devices, wires the transports to the dispatcher (or to the
    // sinks `sinks` makes) and records them in the registry.
    static KVRRoomObjects makeRoom(const KVRClientPlatform& devices, const KVRMainViewOptions& options,
                                   KVRRunLoop& timerLoop, const KVRRoomSinkFactory& sinks = {});
    // makeRoom on `devices`, as the main view's logic asks for it at the start of the work.
    static KVRRoomFactory roomFactory(const KVRClientPlatform& devices);

private:
    KVRClientPlatform devices_;
    std::unique_ptr<KVRAppDelegate> appDelegate_;
    std::shared_ptr<KVRMainView> mainView_;
};
