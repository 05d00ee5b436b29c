// A lost connection in the room, against the development server on loopback: the client stays, restores the
// room with the join's steps, and tells an outage from a refusal. The client's timers run on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KVRDevRelay.h"
#include "KVRDevServer.h"
#include "app/KVRAppDelegate.h"
#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRStrings.h"
#include "board/KVRBoardShareFileManager.h"
#include "board/KVRDrawObjectManager.h"
#include "conference/KVRClientComposition.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRMainView.h"
#include "conference/KVRMainViewDelegate.h"
#include "conference/KVRReconnectBarView.h"
#include "control/KVRControlCommand.h"
#include "control/KVRMainServer.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "room/KVRScreenRecorderDelegate.h"
#include "room/KVRSubroomList.h"
#include "support/KVRClientTeardown.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRTestLaunch.h"

namespace {
using namespace std::chrono_literals;
using Req = KVRControlRequest;

// Gathers alert texts instead of showing them and always answers button 0; the lock keeps
// showAlert and saw from racing on messages when they run on different threads.
class Alerts : public KVRAlerts {
public:
    int showAlert(const std::string& message, const std::vector<std::string>&, int) override {
        std::lock_guard lock(mutex);
        messages.push_back(message);
        return 0;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
    bool saw(const std::string& key) {
        std::lock_guard lock(mutex);
        // Compares whole messages with the string table's text for key, so an alert that wraps
        // that text in other words does not count.
        return std::count(messages.begin(), messages.end(), KVRStrings::text(key)) > 0;
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

// The window: the join's steps, the users shown and the reconnect bar's lines.
class Window : public KVRMainViewDelegate, public KVRReconnectBarView {
public:
    void setWindowTitle(const std::string&) override {}
    // A failed step is kept with a trailing "!", so the list shows where a join or rejoin stopped.
    void joinStep(const std::string& step, bool ok) override { steps.push_back(step + (ok ? "" : "!")); }
    // Replaces the list on each report, so users holds only the ids from the latest one.
    void showJoinedState(const std::string&, const std::vector<RoomUser>& u) override {
        users.clear();
        for (const auto& x : u) users.push_back(x.userID);
    }
    // The window answers as its own reconnect bar, so every bar line lands in bar in call order
    // and stays there after later lines.
    KVRReconnectBarView* reconnectBar() override { return this; }
    void showReconnecting(int attempt) override { bar.push_back("attempt " + std::to_string(attempt)); }
    void showReconnected() override { bar.push_back("reconnected"); }
    void hideReconnectBar() override { bar.push_back("hidden"); }
    bool barSaid(const std::string& line) const { return std::find(bar.begin(), bar.end(), line) != bar.end(); }

    std::vector<std::string> steps, users, bar;
};

// A recording that runs until someone stops it.
struct Recorder : KVRScreenRecorderDelegate {
    // Starts true; only stopRecord clears it, so a false value shows that the client stopped the
    // recording.
    bool recording = true;
    bool isRecording() override { return recording; }
    bool isSaving() override { return false; }
    void stopRecord() override { recording = false; }
};

class ReconnectRoom : public ::testing::Test {
protected:
    // The test stops here with the server's error text if the development server cannot start;
    // devices are registered against the fixture's loop, alerts and config.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        devices = KVRClientComposition::registerDevices({.runLoop = loop, .alerts = alerts, .config = config});
    }
    void TearDown() override {
        // Clears the dispatcher's pointer to recorder before the view and the fixture go away, so
        // the dispatcher keeps no pointer to a destroyed recorder.
        if (view && view->roomObjects().dispatcher) view->roomObjects().dispatcher->setScreenRecorder(nullptr);
        view.reset();
        // The view goes first, then the client's shared objects, and the server stops last.
        kvrtest::releaseClientObjects();
        server.stop();
    }

    // Short waits make each failed try end within a fraction of a second of real time.
    KVRMainViewOptions fast() {
        KVRMainViewOptions o;
        o.control.replyWait = 400ms;
        o.control.connectPoll = 50ms;
        o.control.connectTimeout = 500ms;
        o.control.userInfoPause = 0ms;
        o.relay.bindAddress = "127.0.0.1";
        o.relay.replyWait = 300ms;
        o.timing.recordSaveWait = 1s;
        // The reconnect clock reads the manual loop's virtual time, so the reconnect schedule
        // follows loop->advance rather than the wall clock; the lambda holds its own copy of the
        // loop pointer.
        o.reconnectClock = [l = loop] { return std::chrono::steady_clock::time_point(l->now()); };
        return o;
    }

    void launch(const std::string& uid = "lect1", int role = 1, KVRMainViewOptions options = {}) {
        app.handleGETUrlEvent(kvrtest::launchUrl(server.ports().main, server.ports().relay, uid, role));
        // Options that carry no reconnectClock are replaced entirely by fast(), so a test passing
        // its own options must start from fast(), as UnansweredKeepAlivesAreALoss does.
        view = std::make_unique<KVRMainView>(*loop, devices, KVRClientComposition::roomFactory(devices),
                                             options.reconnectClock ? options : fast());
        view->setDelegate(&window);
        view->viewDidLoad();
        // 1500 ms of virtual time lets the join finish before the state is checked; on failure the
        // alert texts are printed to show why.
        loop->advance(1500ms);
        ASSERT_EQ(view->state(), KVRMainView::State::InRoom) << ::testing::PrintToString(alerts->messages);
        // Each launch attaches a fresh, running recorder, so a test can later check whether a
        // close stopped it.
        recorder = std::make_unique<Recorder>();
        view->roomObjects().dispatcher->setScreenRecorder(recorder.get());
    }

    // Turns the client's loop (posts, timers, dispatcher ticks) until `done` or the real time is over.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 5s) {
        // Every failed check turns the loop 100 ms of virtual time; eventually bounds the real
        // time spent to within.
        return kvrtest::eventually(
            [&] {
                if (done()) return true;
                loop->advance(100ms);
                return false;
            },
            within);
    }

    // Whether the server has `uid` in the room, asked on a connection of its own.
    bool serverHasInRoom(const std::string& uid) {
        KVRMainServerTiming t;
        t.replyWait = 1000ms;
        t.connectPoll = 50ms;
        // A separate connection with its own login, so the answer does not depend on the client's
        // connection, which may be cut at that moment.
        KVRMainServer watcher(loop, t);
        if (!watcher.connectToServer("127.0.0.1", server.ports().main)) return false;
        if (!watcher.loginWithRegister("watcher", "watcher", "Watcher")) return false;
        const auto in = watcher.isUserInRoom(uid, roomNo());
        watcher.disconnectFromServer();
        // No answer counts the same as false.
        return in == std::optional<bool>(true);
    }
    int64_t roomNo() { return KVRGlobalData::sharedGlobalData()->subroomList()->getSelectedSubRoomNo(); }
    // The bar says "reconnected" only after a try succeeds, and the line stays in bar, so this
    // stays true once it is reached.
    bool backInRoom() { return window.barSaid("reconnected"); }

    KVRTempDir data;
    KVRDevServer server{kvrtest::serverOptionsIn(data.path())};
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<Alerts> alerts = std::make_shared<Alerts>();
    std::shared_ptr<KVRConfig> config = std::make_shared<KVRConfig>();
    KVRClientPlatform devices;
    KVRAppDelegate app{config};
    Window window;
    std::unique_ptr<KVRMainView> view;
    std::unique_ptr<Recorder> recorder;
};

TEST_F(ReconnectRoom, ACutConnectionIsRiddenOutAndTheRoomIsRestored) {
    launch();
    const int64_t room = roomNo();
    const auto& objects = view->roomObjects();
    // Counted before the cut, so the count can be compared after the rejoin has read the board's
    // contents again.
    const size_t contents = objects.boardShareFileManager->arrDocumentList().size();
    server.cutConnections();
    ASSERT_TRUE(pumpUntil([&] { return window.barSaid("attempt 1"); }));
    EXPECT_EQ(view->state(), KVRMainView::State::InRoom) << "the window stays";
    // While the bar shows attempt 1, the server already no longer has lect1 in the room.
    EXPECT_FALSE(serverHasInRoom("lect1"));

    ASSERT_TRUE(pumpUntil([&] { return backInRoom(); })) << ::testing::PrintToString(window.steps);
    // A single try was enough: the bar went straight from attempt 1 to reconnected.
    EXPECT_EQ(window.bar, (std::vector<std::string>{"attempt 1", "reconnected"}));
    EXPECT_TRUE(alerts->messages.empty()) << "an outage asks nothing of the user";
    EXPECT_TRUE(serverHasInRoom("lect1"));
    EXPECT_EQ(roomNo(), room);
    EXPECT_EQ(window.users, std::vector<std::string>{"lect1"});
    EXPECT_EQ(window.steps.back(), "rejoined");
    // The board's contents were read again, not added to; the recording never stopped.
    EXPECT_EQ(objects.boardShareFileManager->arrDocumentList().size(), contents);
    EXPECT_TRUE(recorder->recording);
    // No exit code means the client never asked its loop to end.
    EXPECT_FALSE(loop->exitCode());
    // After 4 s of virtual time the bar hides itself.
    loop->advance(4s);
    EXPECT_EQ(window.bar.back(), "hidden");

    // A second outage later is ridden out the same way.
    server.closeConnectionsOf("lect1");
    // Counts the lines, because the first "reconnected" is still in bar.
    ASSERT_TRUE(pumpUntil([&] { return std::count(window.bar.begin(), window.bar.end(), "reconnected") == 2; }));
    EXPECT_TRUE(serverHasInRoom("lect1"));
}

TEST_F(ReconnectRoom, ARestartedServerIsTriedAgainUntilItIsBackWithItsRoom) {
    launch();
    const int64_t room = roomNo();
    server.restart(1500ms);
    // Tries while the port is closed fail at once; the next waits longer.
    ASSERT_TRUE(pumpUntil([&] { return backInRoom(); }, 10s)) << ::testing::PrintToString(window.bar);
    // Attempt 2 shows that at least one try failed while the server was away before a later one
    // got back in.
    EXPECT_TRUE(window.barSaid("attempt 2")) << ::testing::PrintToString(window.bar);
    EXPECT_GE(server.restartsDone(), 1);
    EXPECT_EQ(roomNo(), room) << "the server kept its rooms";
    EXPECT_TRUE(serverHasInRoom("lect1"));
    // The relay side is checked too: the room must have exactly one member there after the rejoin.
    EXPECT_EQ(server.relay()->membersOf(static_cast<int32_t>(room)).size(), 1u) << "back on the relay too";
    EXPECT_TRUE(alerts->messages.empty());
}

TEST_F(ReconnectRoom, LoggedInElsewhereEndsWithoutATry) {
    launch();
    // The same user logs in on another connection: the server says so and closes this one.
    KVRMainServerTiming t;
    t.replyWait = 1000ms;
    KVRMainServer other(loop, t);
    ASSERT_TRUE(other.connectToServer("127.0.0.1", server.ports().main));
    ASSERT_TRUE(other.loginWithRegister("lect1", "lect1", "lect1"));
    // The server's notice about the second login ends the client with a critical error and no
    // reconnect try, so the bar never shows.
    ASSERT_TRUE(pumpUntil([&] { return loop->exitCode().has_value(); }));
    EXPECT_EQ(*loop->exitCode(), KVRMainView::kExitCriticalError);
    EXPECT_EQ(view->pendingCriticalError(), KVRStrings::text("IDS_STEAL_USERID"));
    EXPECT_TRUE(window.bar.empty()) << ::testing::PrintToString(window.bar);
    other.disconnectFromServer();
}

TEST_F(ReconnectRoom, ARefusalAtATryEndsAsTheJoinWouldWithTheRecordingSaved) {
    launch();
    // The server refuses the login from the next try on; closing the connection then starts that
    // try.
    server.failReplies(code(Req::LoginWithRegister));
    server.closeConnectionsOf("lect1");
    ASSERT_TRUE(pumpUntil([&] { return loop->exitCode().has_value(); }));
    EXPECT_EQ(*loop->exitCode(), KVRMainView::kExitJoinFailed);
    EXPECT_TRUE(alerts->saw("IDS_FAILED_LOGIN"));
    // One try only: the refusal ends the tries, so the bar shows attempt 1 and then hides.
    EXPECT_EQ(window.bar, (std::vector<std::string>{"attempt 1", "hidden"}));
    EXPECT_FALSE(recorder->recording) << "the close stopped the recording to save it";
}

TEST_F(ReconnectRoom, UnansweredKeepAlivesAreALoss) {
    auto o = fast();
    // Keep-alives go out every 200 ms with 300 ms to answer; with AliveCheck replies dropped, a
    // missed answer counts as a lost connection even though the socket stays open.
    o.control.aliveInterval = 200ms;
    o.control.aliveAnswerWait = 300ms;
    server.dropReplies(code(Req::AliveCheck));
    launch("lect1", 1, o);
    ASSERT_TRUE(pumpUntil([&] { return window.barSaid("attempt 1"); }));
    // The server answers again: the next try gets the room back.
    server.dropReplies(code(Req::AliveCheck), false);
    ASSERT_TRUE(pumpUntil([&] { return backInRoom(); }, 8s)) << ::testing::PrintToString(window.bar);
    EXPECT_EQ(view->state(), KVRMainView::State::InRoom);
}

TEST_F(ReconnectRoom, LeaveOnTheBarEndsWithoutTheExitQuestion) {
    launch();
    // With the server gone, every try fails, and the controller keeps waiting between tries until
    // leave is called.
    server.stop();
    ASSERT_TRUE(pumpUntil([&] { return window.barSaid("attempt 1"); }));
    // Leave from the bar ends with the orderly exit code and shows no alert at all.
    view->reconnectController()->leave();
    ASSERT_TRUE(pumpUntil([&] { return loop->exitCode().has_value(); }));
    EXPECT_EQ(*loop->exitCode(), KVRMainView::kExitOrderly);
    EXPECT_TRUE(alerts->messages.empty()) << ::testing::PrintToString(alerts->messages);
}
}  // namespace
