#pragma once
// The room's objects as the start of the work makes them and hands them to the views and controllers
// that need them. Only pointers: whoever uses an object includes its header.
#include <functional>
#include <memory>

#include "room/KVRRoomState.h"

class KVRBoardContentController;
class KVRBoardShareFileManager;
class KVRConferenceEventHandler;
class KVRConferenceHandler;
class KVRDeviceInfoMaker;
class KVRDrawingTool;
class KVRDrawObjectManager;
class KVRMainServer;
class KVRPageFetchWorker;
class KVRQuilloraLog;
class KVRRelayDataSink;
class KVRRelayServer;
class KVRRunLoop;
class KVRServerAlarmSink;
struct KVRMainViewOptions;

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

// Makes the room's objects at the start of the work: the transports, the dispatcher and the room's
// controllers, wired to the sinks (or to the dispatcher). The composition gives the main view one.
using KVRRoomFactory = std::function<KVRRoomObjects(const KVRMainViewOptions& options, KVRRunLoop& timerLoop,
                                                    const KVRRoomSinkFactory& sinks)>;
