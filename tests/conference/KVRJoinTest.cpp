// The join and the leave against the development server on loopback, with short waits.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVRDevMainServer.h"
#include "KVRDevRelay.h"
#include "KVRDevServer.h"
#include "app/KVRAppDelegate.h"
#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRStrings.h"
#include "board/KVRBoardShareFileManager.h"
#include "conference/KVRClientComposition.h"
#include "conference/KVRConferenceHandler.h"
#include "conference/KVRMainView.h"
#include "conference/KVRMainViewDelegate.h"
#include "control/KVRControlCommand.h"
#include "control/KVRMainServer.h"
#include "platform/KVRAlerts.h"
#include "platform/KVRHotKeys.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRRoomView.h"
#include "room/KVRSubroomList.h"
#include "support/KVRClientTeardown.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRTestLaunch.h"
#include "video/KVRDeviceInfoMaker.h"

namespace {

using namespace std::chrono_literals;
using Req = KVRControlRequest;

// Keeps every alert text and answers each one with the current value of answer.
class RecordingAlerts : public KVRAlerts {
public:
    // The button list and the last argument are ignored, so a test sets answer before the call
    // that is expected to ask.
    int showAlert(const std::string& message, const std::vector<std::string>&, int) override {
        std::lock_guard lock(mutex);
        messages.push_back(message);
        return answer;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    // Compares against KVRStrings::text(key): callers pass resource keys such as
    // "IDS_FAILED_LOGIN", not the displayed text.
    bool saw(const std::string& key) {
        std::lock_guard lock(mutex);
        for (const auto& m : messages)
            if (m == KVRStrings::text(key)) return true;
        return false;
    }
    // Guards messages between showAlert and saw.
    std::mutex mutex;
    std::vector<std::string> messages;
    int answer = 0;
};

// Keeps the last title, frame and user list the main view set, and every join step in order.
class RecordingWindow : public KVRMainViewDelegate {
public:
    void setWindowTitle(const std::string& t) override { title = t; }
    void setWindowFrame(int x, int y, int w, int h) override { frame = {x, y, w, h}; }
    void showWaitWindow() override { waitShown = true; }
    void hideWaitWindow() override { waitShown = false; }
    // A failed step is stored with a trailing "!", so an expected list of bare names means every
    // step succeeded.
    void joinStep(const std::string& step, bool ok) override { steps.push_back(step + (ok ? "" : "!")); }
    // Replaces the earlier list and keeps only user IDs, so users shows the latest list the view
    // reported.
    void showJoinedState(const std::string& r, const std::vector<RoomUser>& u) override {
        room = r;
        users.clear();
        for (const auto& x : u) users.push_back(x.userID);
    }
    void connectFailed() override { connectFailedCalled = true; }
    // Stays empty until the view reports the exit code it ends with.
    void willTerminate(int code) override { terminated = code; }

    std::string title, room;
    std::vector<int> frame;
    std::vector<std::string> steps, users;
    bool waitShown = false, connectFailedCalled = false;
    std::optional<int> terminated;
};

// A front end with a room view: the view starts the dispatcher it was handed and records its calls
// with the join's step they came after.
class RoomViewWindow : public RecordingWindow, public KVRRoomView {
public:
    // Keeps the dispatcher the view hands over; without this call startConference returns false.
    void didInitWork(const KVRRoomObjects& room) override { dispatcher = room.dispatcher; }
    KVRRoomView* roomView() override { return this; }
    bool startConference() override {
        // steps.back() needs at least one join step recorded before this call; the label ties the
        // call to the step it followed, e.g. "start after board-contents".
        calls.push_back("start after " + steps.back());
        return dispatcher && dispatcher->startConference();
    }
    void stopConference() override {
        calls.push_back("stop");
        if (dispatcher) dispatcher->stopConference();
    }
    void viewDidEndLiveResize() override { calls.push_back("layout after " + steps.back()); }

    std::shared_ptr<KVRConferenceEventHandler> dispatcher;
    std::vector<std::string> calls;
};

// The defaults describe the lecturer "lect1"; extra is appended to the launch URL, e.g.
// "&maxuser=8" or "&RoomType=9".
struct Launch {
    std::string uid = "lect1";
    int role = 1;  // IsTeacher: 1 lecturer
    std::string extra;
};

class Join : public ::testing::Test {
protected:
    // The devices are built on the fixture's loop, alerts and config, so the view created later
    // reports its alerts to RecordingAlerts.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        devices = KVRClientComposition::registerDevices({.runLoop = loop, .alerts = alerts, .config = config});
    }
    // The view is destroyed first, while the shared client objects and the server still exist.
    void TearDown() override {
        view.reset();
        kvrtest::releaseClientObjects();
        server.stop();
    }

    // Short waits keep the failure rows quick. recordSaveWait of 3 s is the limit leaveWhileSaving
    // times against: at 2.9 s there is still no exit, and at 3.1 s there is.
    static KVRMainViewOptions fast() {
        KVRMainViewOptions o;
        o.control.replyWait = 400ms;
        o.control.connectPoll = 50ms;
        o.control.connectTimeout = 500ms;
        o.control.userInfoPause = 0ms;
        o.relay.bindAddress = "127.0.0.1";
        o.relay.replyWait = 300ms;
        o.timing.recordSaveWait = 3s;
        return o;
    }

    // A port of 0 means the development server's own port; the failure tests pass a closed or
    // silent port instead.
    std::string url(const Launch& l, uint16_t mainPort = 0, uint16_t relayPort = 0) {
        if (!mainPort) mainPort = server.ports().main;
        if (!relayPort) relayPort = server.ports().relay;
        return kvrtest::launchUrl(mainPort, relayPort, l.uid, l.role, l.extra);
    }

    // The launch request arrives, the watch starts the work, and a second later the join runs.
    void launch(const std::string& launchUrl) {
        app.handleGETUrlEvent(launchUrl);
        view = std::make_unique<KVRMainView>(*loop, devices, KVRClientComposition::roomFactory(devices), fast());
        view->setDelegate(&window);
        view->viewDidLoad();
        // The window frame is set within the first 500 ms, but no join step has run yet.
        loop->advance(500ms);
        // This brings the total to 1500 ms, the point where JoinWaitsOneSecondAfterTheDeviceCheck
        // sees the first join step, so the whole join runs here.
        loop->advance(1000ms);
    }

    // Serves posts and dispatcher ticks until `done` holds or a real second passes.
    bool pumpUntil(const std::function<bool()>& done) {
        // Each poll checks done before moving the manual loop on by 100 ms. Loop time therefore
        // advances only as fast as polls happen, within 3 s of real time.
        return kvrtest::eventually(
            [&] {
                if (done()) return true;
                loop->advance(100ms);
                return false;
            },
            3s);
    }

    // A second participant on its own control connection, to see the room from outside.
    std::unique_ptr<KVRMainServer> observer() {
        // A longer reply wait than fast() gives the view, because this connection is only used to
        // look at the room.
        KVRMainServerTiming t;
        t.replyWait = 1000ms;
        t.connectPoll = 50ms;
        auto m = std::make_unique<KVRMainServer>(loop, t);
        EXPECT_TRUE(m->connectToServer("127.0.0.1", server.ports().main));
        EXPECT_TRUE(m->loginWithRegister("watcher", "watcher", "Watcher"));
        return m;
    }

    // Reads the selected sub-room from the process-wide global data, which the join under test
    // fills in.
    int64_t roomNo() { return KVRGlobalData::sharedGlobalData()->subroomList()->getSelectedSubRoomNo(); }

    // True if any field of any portal log entry equals event, e.g. "InFail" or "Out".
    bool portalLogged(const std::string& event) {
        for (const auto& e : KVRDevMainServer::readPortalLog(server.dataFolder()))
            for (const auto& f : e.fields)
                if (f == event) return true;
        return false;
    }

    // Declared before server, so the folder exists when the server is built from it and outlives
    // it on destruction.
    KVRTempDir data;
    KVRDevServer server{kvrtest::serverOptionsIn(data.path())};
    // One manual loop drives both the view and observer connections; nothing runs unless a test
    // advances it or posts to it.
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::shared_ptr<KVRConfig> config = std::make_shared<KVRConfig>();
    KVRClientPlatform devices;
    KVRAppDelegate app{config};
    RecordingWindow window;
    std::unique_ptr<KVRMainView> view;
};

TEST_F(Join, LecturerEntersAndSeesTheRoom) {
    launch(url({}));
    // On failure the alert texts are printed to show which step refused.
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom) << ::testing::PrintToString(alerts->messages);
    EXPECT_EQ(window.steps,
              (std::vector<std::string>{"connect", "server-time", "login", "upload-server", "enter-room",
                                        "board-contents", "start-conference", "enter-notify", "in-room"}));
    // An empty server list leaves whiteboard page 1, active.
    const auto& contents = view->roomObjects().boardShareFileManager->arrDocumentList();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0]->getFileName(), "whiteboard_Page 001");
    EXPECT_TRUE(contents[0]->isActive());
    EXPECT_FALSE(window.waitShown);
    EXPECT_EQ(window.title, "Math");
    // The update feed's address forms a URL: the window gets its frame before the 1 s wait.
    EXPECT_EQ(window.frame, (std::vector<int>{0, 768, 1024, 768}));
    EXPECT_EQ(window.users, std::vector<std::string>{"lect1"});
    EXPECT_EQ(window.room, "Math");
    EXPECT_TRUE(alerts->messages.empty());
    // The lecturer took the empty room over.
    EXPECT_EQ(KVRGlobalData::sharedGlobalData()->subroomList()->getOwnerID(), "lect1");
    // No exit code means the loop was never told to end.
    EXPECT_FALSE(loop->exitCode());
    // Device questions from the room are answered: no camera, no sound devices, no screen here.
    ASSERT_TRUE(view->roomObjects().deviceInfoMaker);
    EXPECT_EQ(view->roomObjects().deviceInfoMaker->getDeviceInfo(),
              "V:0,0,-1,0,0,  /VK:-1 /VR: /W:0,0,0,0,0,0,0,0,   /R:0,0,0,0,0,");
}

TEST_F(Join, TheRoomViewStartsTheDispatcherAndIsLaidOutOnceIn) {
    RoomViewWindow roomWindow;
    app.handleGETUrlEvent(url({}));
    view = std::make_unique<KVRMainView>(*loop, devices, KVRClientComposition::roomFactory(devices), fast());
    view->setDelegate(&roomWindow);
    view->viewDidLoad();
    loop->advance(1500ms);
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom) << ::testing::PrintToString(alerts->messages);
    // Exactly one start and one layout, each after the step named.
    EXPECT_EQ(roomWindow.calls, (std::vector<std::string>{"start after board-contents", "layout after enter-notify"}));
    ASSERT_TRUE(roomWindow.dispatcher);
    EXPECT_TRUE(roomWindow.dispatcher->isStarted());
    // Leaves without the confirmation alert; the stop must come through the room view as its last
    // call.
    view->leaveWithoutQuestion();
    EXPECT_TRUE(pumpUntil([&] { return loop->exitCode().has_value(); }));
    EXPECT_EQ(roomWindow.calls.back(), "stop");
    // roomWindow is a local that is destroyed before TearDown resets the view, so the view must
    // drop it first.
    view->setDelegate(nullptr);
}

TEST_F(Join, JoinWaitsOneSecondAfterTheDeviceCheck) {
    app.handleGETUrlEvent(url({}));
    view = std::make_unique<KVRMainView>(*loop, devices, KVRClientComposition::roomFactory(devices), fast());
    view->setDelegate(&window);
    view->viewDidLoad();
    loop->advance(500ms);
    // At 500 ms the frame is already set.
    EXPECT_EQ(window.frame.size(), 4u);
    EXPECT_TRUE(window.steps.empty());
    // At 1499 ms the join has still not begun.
    loop->advance(999ms);
    EXPECT_TRUE(window.steps.empty());
    // At exactly 1500 ms the first join step is recorded.
    loop->advance(1ms);
    EXPECT_FALSE(window.steps.empty());
}

TEST_F(Join, AUserEnteringLaterIsListed) {
    launch(url({}));
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom);
    // A student enters on a connection of its own; the server tells the room (event 55).
    auto student = observer();
    ASSERT_TRUE(student->enterSubRoom(roomNo(), "watcher", 0, false, true));
    // The new user is appended after the lecturer, so it is at index 1.
    ASSERT_TRUE(pumpUntil([&] { return window.users.size() == 2; })) << ::testing::PrintToString(window.users);
    EXPECT_EQ(window.users[1], "watcher");
    ASSERT_TRUE(student->exitSubRoom(roomNo(), "watcher"));
    // Leaving removes it again, back to the lecturer alone.
    ASSERT_TRUE(pumpUntil([&] { return window.users.size() == 1; }));
    student->disconnectFromServer();
}

struct FailureRow {
    const char* name;
    std::function<void(KVRDevServer&)> fault;
    // When true, the relay port in the URL is a bound UDP socket that never replies.
    bool silentRelay;
    const char* message;
    // The step the conference handler must report as its last failure.
    KVRConferenceHandler::Step step;
    bool inFail;  // the portal hears "InFail"
};

class JoinFailure : public Join, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(JoinFailure, ShowsItsMessageAndEnds) {
    const auto& row = GetParam();
    // The fault is installed before launch, so the join meets it on its first request of that
    // kind.
    row.fault(server);
    // A relay port where nothing answers.
    asio::io_context io;
    // Binding to port 0 takes a free port chosen by the system; nothing reads from the socket, so
    // the relay gets no reply.
    asio::ip::udp::socket silent(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    launch(url({}, 0, row.silentRelay ? silent.local_endpoint().port() : 0));

    EXPECT_TRUE(alerts->saw(row.message)) << ::testing::PrintToString(alerts->messages);
    EXPECT_EQ(KVRGlobalData::sharedGlobalData()->conferenceHandler()->lastFailure(), row.step);
    EXPECT_EQ(view->state(), KVRMainView::State::Closed);
    EXPECT_EQ(loop->exitCode(), KVRMainView::kExitJoinFailed);
    EXPECT_EQ(window.terminated, KVRMainView::kExitJoinFailed);
    // Only RoomFull, RelaySilent and UserListEmpty expect "InFail"; EnterNotify, though later in
    // the join, expects none.
    EXPECT_EQ(portalLogged("InFail"), row.inFail);
}

// Each row's name becomes its test name, e.g. JoinFailure.ShowsItsMessageAndEnds/RoomFull.
INSTANTIATE_TEST_SUITE_P(
    Rows, JoinFailure,
    ::testing::Values(FailureRow{"ServerTime", [](KVRDevServer& s) { s.failReplies(code(Req::GetServerTime)); }, false,
                                 "IDS_FAILED_CONNECT_2", KVRConferenceHandler::Step::ServerTime, false},
                      FailureRow{"LoginRefused", [](KVRDevServer& s) { s.failReplies(code(Req::LoginWithRegister)); },
                                 false, "IDS_FAILED_LOGIN", KVRConferenceHandler::Step::Login, false},
                      FailureRow{"NetInfoRefused", [](KVRDevServer& s) { s.failReplies(code(Req::RegisterNetInfo)); },
                                 false, "IDS_FAILED_LOGIN", KVRConferenceHandler::Step::Login, false},
                      FailureRow{"RoomLookUp", [](KVRDevServer& s) { s.failReplies(code(Req::GetLectureRoomInfo)); },
                                 false, "IDS_FAILED_GET_LECTURE_INFO", KVRConferenceHandler::Step::LectureInfo, false},
                      FailureRow{"RoomFull", [](KVRDevServer& s) { s.failReplies(code(Req::EnterSubRoom)); }, false,
                                 "IDS_ERR_ROOM_FULL", KVRConferenceHandler::Step::EnterSubRoom, true},
                      FailureRow{"RelaySilent", [](KVRDevServer&) {}, true, "IDS_ERR_PROXY_JOIN",
                                 KVRConferenceHandler::Step::RelayNat, true},
                      FailureRow{"UserListEmpty",
                                 [](KVRDevServer& s) { s.failReplies(code(Req::GetSubRoomUserListAll)); }, false,
                                 "IDS_FAILED_GET_USERLIST", KVRConferenceHandler::Step::UserList, true},
                      FailureRow{"EnterNotify", [](KVRDevServer& s) { s.failReplies(code(Req::EnterSubRoomNotify)); },
                                 false, "IDS_FAILED_ENTER_ROOM", KVRConferenceHandler::Step::EnterNotify, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Join, RefusedConnectionLeavesTheEmptyWindow) {
    asio::io_context io;
    // The acceptor takes a free port and then closes, so a connection to that port finds nothing
    // listening.
    asio::ip::tcp::acceptor closed(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    uint16_t port = closed.local_endpoint().port();
    closed.close();
    launch(url({}, port));
    EXPECT_TRUE(alerts->saw("IDS_FAILED_CONNECT"));
    EXPECT_TRUE(window.connectFailedCalled);
    // A refused connection keeps the wait window up and the view in Starting instead of closing
    // it.
    EXPECT_TRUE(window.waitShown);
    EXPECT_EQ(view->state(), KVRMainView::State::Starting);
    // Five more seconds still bring no exit: the program stays on the empty window.
    loop->advance(5000ms);
    EXPECT_FALSE(loop->exitCode());
}

TEST_F(Join, CloseAsksThenLeavesBothServers) {
    launch(url({}));
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom);
    int64_t room = roomNo();
    auto watcher = observer();
    ASSERT_EQ(watcher->isUserInRoom("lect1", room), std::optional<bool>(true));

    alerts->answer = 1;  // Cancel
    // The first close asks IDS_QUESTION_LESSON_EXIT and, answered with Cancel, leaves everything
    // as it was.
    view->AppCloseEx();
    EXPECT_TRUE(alerts->saw("IDS_QUESTION_LESSON_EXIT"));
    EXPECT_EQ(view->state(), KVRMainView::State::InRoom);
    EXPECT_FALSE(loop->exitCode());

    alerts->answer = 0;  // Yes
    view->AppCloseEx();
    EXPECT_EQ(loop->exitCode(), KVRMainView::kExitOrderly);
    // optional(false) means the server answered that the user is gone, not that the question
    // failed.
    EXPECT_EQ(watcher->isUserInRoom("lect1", room), std::optional<bool>(false));
    // The lecturer may still be listed by the relay, but not in this room.
    for (const auto& m : server.relay()->members()) {
        if (m.userID == "lect1") {
            EXPECT_NE(m.subRoomNo, room);
        }
    }
    EXPECT_TRUE(portalLogged("Out"));
    watcher->disconnectFromServer();
}

TEST_F(Join, LostConnectionEndsThroughTheCriticalError) {
    launch(url({}));
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom);
    // The server drops the lecturer's connections, and the client must notice the loss on its own.
    server.closeConnectionsOf("lect1");
    ASSERT_TRUE(pumpUntil([&] { return loop->exitCode().has_value(); }));
    EXPECT_EQ(*loop->exitCode(), KVRMainView::kExitCriticalError);
    EXPECT_EQ(view->pendingCriticalError(), KVRStrings::text("IDS_SERVER_DISCONNECTED"));
    EXPECT_TRUE(alerts->saw("IDS_SERVER_DISCONNECTED"));
    // A second report of the same loss changes nothing.
    view->criticalError("later");
    EXPECT_EQ(view->pendingCriticalError(), KVRStrings::text("IDS_SERVER_DISCONNECTED"));
}

// The push-to-talk keys as the main view drives them: registered when the view loads, system-wide once in
// a room where they let this user speak, given back otherwise and at the end.
class RecordingHotKeys : public KVRHotKeys {
public:
    void registerKeys(Handler h) override { handler = std::move(h); }
    void setSystemWide(bool on) override {
        // Only changes are recorded, so calls with false, false, true leave {false, true}.
        if (systemWide.empty() || systemWide.back() != on) systemWide.push_back(on);
    }
    void unregisterKeys() override { ++unregistered; }
    Way way() const override { return Way::Application; }
    Handler handler;
    std::vector<bool> systemWide;
    int unregistered = 0;
};

struct PushToTalkCase {
    const char* name;
    Launch launch;
    bool systemWide;
};
class PushToTalkJoin : public Join, public ::testing::WithParamInterface<PushToTalkCase> {};

TEST_P(PushToTalkJoin, KeysGoSystemWideOnlyWhileTheyLetTheUserSpeak) {
    auto keys = std::make_shared<RecordingHotKeys>();
    // The keys are installed before launch, so the view registers them when it loads.
    devices.hotKeys = keys;
    launch(url(GetParam().launch));
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom) << ::testing::PrintToString(alerts->messages);
    ASSERT_TRUE(keys->handler);
    ASSERT_FALSE(keys->systemWide.empty());
    EXPECT_EQ(keys->systemWide.back(), GetParam().systemWide);
}

// Only the student in a room of 50 expects system-wide keys. The owner, a student with maxuser=8
// and a RoomType=9 student end with them off.
INSTANTIATE_TEST_SUITE_P(Roles, PushToTalkJoin,
                         ::testing::Values(PushToTalkCase{"student_of_50", {"stud1", 0, {}}, true},
                                           PushToTalkCase{"owner", {"lect1", 1, {}}, false},
                                           PushToTalkCase{"student_of_8", {"stud1", 0, "&maxuser=8"}, false},
                                           PushToTalkCase{"seminar", {"stud1", 0, "&RoomType=9"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Join, PushToTalkKeysFollowTheAdministratorAndEndWithTheProgram) {
    auto keys = std::make_shared<RecordingHotKeys>();
    devices.hotKeys = keys;
    launch(url({"stud1", 0, {}}));
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom) << ::testing::PrintToString(alerts->messages);
    // Off when the view loads, then on once the student is in the room.
    ASSERT_EQ(keys->systemWide, (std::vector<bool>{false, true}));

    // The key reaches the room's state; the release always does.
    const auto& state = view->roomObjects().room.state;
    // A press sets the room state's send-key flag, and the release clears it.
    keys->handler(true);
    EXPECT_TRUE(state->isPressedAudioSendKey());
    keys->handler(false);
    EXPECT_FALSE(state->isPressedAudioSendKey());

    // Made administrator, the user speaks without the key: Ctrl+A goes back to the other programs.
    state->setAdminID("stud1");
    view->roomRoleChanged();
    EXPECT_EQ(keys->systemWide.back(), false);
    state->setAdminID("lect1");
    view->roomRoleChanged();
    EXPECT_EQ(keys->systemWide.back(), true);

    view->leaveWithoutQuestion();
    ASSERT_TRUE(pumpUntil([&] { return view->state() == KVRMainView::State::Closed; }));
    // At least one unregister: leaving may give the keys back more than once.
    EXPECT_GE(keys->unregistered, 1);
}

TEST_F(Join, StudentOfAnAbsentLecturerHandsTheRoomToTheLecturer) {
    launch(url({"stud1", 0, {}}));
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom) << ::testing::PrintToString(alerts->messages);
    // The student's launch leaves the room owned by "lect1", with a maximum of 50 users, none
    // being set in the URL.
    EXPECT_EQ(KVRGlobalData::sharedGlobalData()->subroomList()->getOwnerID(), "lect1");
    EXPECT_EQ(KVRGlobalData::sharedGlobalData()->subroomList()->getMaxUserCount(), 50);
}

}  // namespace

namespace {
// A recording stopped by the leave whose merge and upload run on until the test says they ended.
struct SavingRecorder : KVRScreenRecorderDelegate {
    bool recording = true;
    bool saving = false;
    bool isRecording() override { return recording; }
    bool isSaving() override { return saving; }
    // Stopping moves the recorder into saving, where it stays until the test clears saving.
    void stopRecord() override {
        recording = false;
        saving = true;
    }
};

// The leave stops a recording and waits, the loop turning, until its merge and upload end or the wait is
// over; only then does the client leave the room.
void leaveWhileSaving(KVRManualRunLoop& loop, KVRMainView& view, bool savedInTime) {
    // The recorder is a local, so it is detached from the dispatcher before it goes out of scope.
    SavingRecorder recorder;
    const auto dispatcher = view.roomObjects().dispatcher;
    dispatcher->setScreenRecorder(&recorder);
    bool loopTurned = false;
    // The posted callback shows the loop keeps turning while the leave waits.
    loop.post([&] { loopTurned = true; });
    view.leaveWithoutQuestion();
    EXPECT_FALSE(recorder.recording);
    // Two seconds in, the save still runs: the view stays in Closing and the loop has no exit
    // code.
    loop.advance(2s);
    EXPECT_TRUE(loopTurned);
    EXPECT_EQ(view.state(), KVRMainView::State::Closing);
    EXPECT_FALSE(loop.exitCode());
    if (savedInTime) {
        // Ending the save lets the leave finish within the next 200 ms.
        recorder.saving = false;
        loop.advance(200ms);
    } else {
        // 2.9 s in total, still short of the 3 s wait from fast().
        loop.advance(900ms);
        EXPECT_FALSE(loop.exitCode()) << "the wait is three seconds";
        // At 3.1 s the wait is over and the leave goes on without the save.
        loop.advance(200ms);
    }
    EXPECT_EQ(loop.exitCode(), KVRMainView::kExitOrderly);
    dispatcher->setScreenRecorder(nullptr);
}
}  // namespace

TEST_F(Join, LeavingWaitsForTheRecordingToBeSaved) {
    launch(url({}));
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom);
    leaveWhileSaving(*loop, *view, true);
}

// A lost connection asks nobody: a recording that runs is stopped and saved before the program ends.
TEST_F(Join, ALostConnectionSavesTheRecordingBeforeItEnds) {
    launch(url({}));
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom);
    SavingRecorder recorder;
    const auto dispatcher = view->roomObjects().dispatcher;
    dispatcher->setScreenRecorder(&recorder);
    // A critical error stops the recording without asking anyone, as a leave would.
    view->criticalError(KVRStrings::text("IDS_SERVER_DISCONNECTED"));
    EXPECT_FALSE(recorder.recording);
    loop->advance(2s);
    EXPECT_EQ(view->state(), KVRMainView::State::Closing);
    EXPECT_FALSE(loop->exitCode());
    // Once the save ends, the program exits with the critical-error code, not the orderly one.
    recorder.saving = false;
    loop->advance(200ms);
    EXPECT_EQ(loop->exitCode(), KVRMainView::kExitCriticalError);
    dispatcher->setScreenRecorder(nullptr);
}

TEST_F(Join, LeavingGoesOnWhenTheRecordingIsNotSavedInTime) {
    launch(url({}));
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom);
    leaveWhileSaving(*loop, *view, false);
}
