// Relay media and chat from other participants reach an in-process client's views on the main thread
// only: two bots (child processes) send video and voice through the development server, a relay peer
// sends chat and board datagrams, and the client's views note the thread of every call. With thread
// checks built in, the dispatcher itself would abort on a call from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KVRDevServer.h"
#include "app/KVRAppDelegate.h"
#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "audio/KVRAudioOutputChannelManager.h"
#include "conference/KVRClientComposition.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRMainView.h"
#include "conference/KVRMainViewDelegate.h"
#include "control/KVRMainServer.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "relay/KVRRelayDataSink.h"
#include "relay/KVRRelayServer.h"
#include "room/KVRBoardViewDelegates.h"
#include "room/KVRChatViewDelegate.h"
#include "room/KVRNoticeMessageDelegate.h"
#include "room/KVRRoomViewDelegate.h"
#include "room/KVRShellDelegates.h"
#include "room/KVRSubroomList.h"
#include "room/KVRVideoViewDelegates.h"
#include "room/KVRWebShareViewDelegate.h"
#include "room/KVRWindowManagerDelegate.h"
#include "support/KVRChildProcess.h"
#include "support/KVRClientTeardown.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"
#include "support/KVRTestLaunch.h"
#include "video/KVRRemoteVideoReceivers.h"

using namespace std::chrono_literals;

namespace {
struct QuietAlerts : KVRAlerts {
    int showAlert(const std::string&, const std::vector<std::string>&, int) override { return 0; }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
};

// Every view the dispatcher talks to, noting each call and whether it came on the main thread.
class RecordingViews : public KVRRoomViewDelegate,
                       public KVRWindowManagerDelegate,
                       public KVRVideoWallDelegate,
                       public KVRToolbarMainDelegate,
                       public KVRChatViewDelegate,
                       public KVRWebShareViewDelegate,
                       public KVRBoardContainerDelegate,
                       public KVRBoardBackViewDelegate,
                       public KVRNoticeMessageDelegate {
public:
    explicit RecordingViews(KVRRunLoop& loop) : loop_(loop) {}

    void addUser(const std::string& id) override { note("add " + id); }
    void removeAtUser(const std::string& id) override { note("remove " + id); }
    void changedConferenceMode() override { note("mode"); }
    void changedScreenType() override { note("screen"); }
    void allocVideoOwner() override { note("alloc"); }
    void refreshUserList() override { note("users"); }
    void changedChatPermission() override { note("chat permission"); }
    void changedAudioPermission() override { note("audio permission"); }
    void changedDrawingPermission() override { note("drawing permission"); }
    void changedAdmin() override { note("admin"); }
    void onReceivedTextData(std::span<const uint8_t> d, const KVRRelayAddress&) override {
        note(d.size() < 34 ? std::string("chat <short>") : "chat " + std::string(d.begin() + 34, d.end()));
    }
    void scrollToByRemote(int32_t x, int32_t y) override {
        note("scroll " + std::to_string(x) + "," + std::to_string(y));
    }
    void drawByRemote(std::span<const uint8_t> doc) override { note("draw " + std::to_string(doc.size())); }
    void normalMessage(KVRNoticeType type, const std::string& id) override {
        note("notice " + std::to_string(code(type)) + " " + id);
    }

    std::vector<std::string> calls;
    int offMain = 0;
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }

private:
    void note(std::string call) {
        if (!loop_.isMainThread()) ++offMain;
        calls.push_back(std::move(call));
    }
    KVRRunLoop& loop_;
};

// The in-process client's window: registers the views and the media sinks once the dispatcher exists.
class Window : public KVRMainViewDelegate {
public:
    std::function<void(const KVRRoomObjects&)> onInitWork;
    void setWindowTitle(const std::string&) override {}
    void didInitWork(const KVRRoomObjects& room) override {
        if (onInitWork) onInitWork(room);
    }
};

std::vector<uint8_t> docPayload(uint16_t mode, int32_t x, int32_t y) {
    std::vector<uint8_t> doc(400, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) doc[at + i] = uint8_t(v >> (8 * i));
    };
    put(322, mode, 2);
    put(328, uint32_t(x), 4);
    put(332, uint32_t(y), 4);
    return doc;
}
}  // namespace

TEST(KVRMainThreadViews, BotsMediaAndChatReachTheViewsOnTheMainThreadOnly) {
#ifndef KVR_THREAD_CHECKS
    GTEST_SKIP() << "built without thread checks";
#endif
    KVRTempDir dir;
    KVRDevServer server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    auto url = [&](const std::string& uid, int role) {
        return kvrtest::launchUrl(server.ports().main, server.ports().relay, uid, role);
    };
    auto out = [&](const std::string& name) { return (dir.path() / (name + ".out")).string(); };

    // The lecturer opens the room, speaking a tone and showing its camera.
    kvrtest::ChildProcess lecturer({KVR_BOT_EXE, "--url", url("lect1", 1), "--video", "--tone", "440"}, out("lect1"));
    ASSERT_TRUE(
        kvrtest::eventually([&] { return lecturer.lastLineStarting("kelvara-bot: step in-room ok").has_value(); }, 15s))
        << lecturer.output();

    // The in-process client, a student, on a manual run loop: the test thread is its main thread.
    auto loop = std::make_shared<KVRManualRunLoop>();
    auto* g = KVRGlobalData::sharedGlobalData();
    auto config = std::make_shared<KVRConfig>();
    auto devices = KVRClientComposition::registerDevices(
        {.runLoop = loop, .alerts = std::make_shared<QuietAlerts>(), .config = config});
    RecordingViews views(*loop);
    auto backend = std::make_shared<KVRSyntheticAudioBackend>();
    auto playback = std::make_shared<KVRAudioOutputChannelManager>(backend);
    playback->addUser("lect1");
    auto video = std::make_shared<KVRRemoteVideoReceivers>(KVRRemoteVideoReceivers::Options{"stud1", {}});
    Window window;
    KVRAppDelegate app{config};
    std::unique_ptr<KVRMainView> view;
    // Runs however the test ends, so no later test finds this client's objects in the registry.
    struct Down {
        std::function<void()> run;
        ~Down() { run(); }
    } down{[&] {
        if (auto d = g->conferenceEventHandler()) {
            d->setDelegateLearningMainView(nullptr);
            d->setDelegateWindowManagerView(nullptr);
            d->setDelegateClientVideoBackView(nullptr);
            d->setDelegateToolbarMain(nullptr);
            d->setDelegateChatView(nullptr);
            d->setDelegateWebSahreBackView(nullptr);
            d->setDelegateBoardContainerView(nullptr);
            d->setDelegateBoardBackView(nullptr);
            d->setNoticeMessageViewManager(nullptr);
        }
        view.reset();
        kvrtest::releaseClientObjects();
        video->stop();
        server.stop();
    }};
    window.onInitWork = [&](const KVRRoomObjects& room) {
        const auto& d = room.dispatcher;
        ASSERT_TRUE(d);
        d->setDelegateLearningMainView(&views);
        d->setDelegateWindowManagerView(&views);
        d->setDelegateClientVideoBackView(&views);
        d->setDelegateToolbarMain(&views);
        d->setDelegateChatView(&views);
        d->setDelegateWebSahreBackView(&views);
        d->setDelegateBoardContainerView(&views);
        d->setDelegateBoardBackView(&views);
        d->setNoticeMessageViewManager(&views);
        d->setAudioPlayback(playback);
        d->setRemoteVideoSink(video);
    };
    app.handleGETUrlEvent(url("stud1", 0));
    KVRMainViewOptions options;
    options.control.replyWait = 1000ms;
    options.control.connectPoll = 50ms;
    options.control.userInfoPause = 0ms;
    options.relay.bindAddress = "127.0.0.1";
    options.relay.replyWait = 1000ms;
    view = std::make_unique<KVRMainView>(*loop, devices, KVRClientComposition::roomFactory(devices), options);
    view->setDelegate(&window);
    view->viewDidLoad();
    loop->advance(500ms);
    loop->advance(1000ms);
    ASSERT_EQ(view->state(), KVRMainView::State::InRoom);
    const int64_t roomNo = g->subroomList()->getSelectedSubRoomNo();

    // A second bot, a student showing its camera, enters after the client.
    kvrtest::ChildProcess student({KVR_BOT_EXE, "--url", url("stud2", 0), "--video"}, out("stud2"));

    // A relay peer in the same sub-room sends a burst of chat and two board datagrams.
    KVRRelayServer::Options peerOptions;
    peerOptions.bindAddress = "127.0.0.1";
    peerOptions.replyWait = 1000ms;
    auto peer = KVRRelayServer::initWithDelegateEx(peerOptions);
    ASSERT_TRUE(peer);
    peer->setInfo("chatter", "127.0.0.1", server.ports().relay);
    ASSERT_TRUE(peer->getNATInfo());
    ASSERT_TRUE(peer->enterRoom(roomNo));
    for (std::string text : {"hello", "from", "the relay"})
        peer->sendText(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    const auto scroll = docPayload(23, 12, -34), stroke = docPayload(1, 0, 0);
    peer->sendBoardData(scroll.data(), uint32_t(scroll.size()));
    peer->sendBoardData(stroke.data(), uint32_t(stroke.size()));

    // The main thread runs its loop; the voice plays on the synthetic card as the loop turns.
    auto loudest = [&] {
        int peak = 0;
        for (int16_t s : backend->playedSamples()) peak = std::max(peak, std::abs(int(s)));
        return peak;
    };
    auto decodedFrom = [&](const std::string& user) {
        auto stats = video->stats();
        auto it = stats.find(user);
        return it == stats.end() ? uint64_t(0) : it->second.decoded;
    };
    const bool allArrived = kvrtest::eventually(
        [&] {
            loop->advance(100ms);
            backend->tick(5);
            return views.count("chat ") == 3 && views.count("draw ") == 1 && views.count("scroll ") == 1 &&
                   views.count("add stud2") == 1 && decodedFrom("lect1") > 0 && decodedFrom("stud2") > 0 &&
                   loudest() > 2000;
        },
        20s);
    EXPECT_TRUE(allArrived) << ::testing::PrintToString(views.calls) << " peak " << loudest() << " lect1 "
                            << decodedFrom("lect1") << " stud2 " << decodedFrom("stud2") << "\n"
                            << lecturer.output() << student.output();

    std::vector<std::string> relayed;
    for (const auto& c : views.calls)
        if (c.rfind("chat ", 0) == 0 || c.rfind("draw ", 0) == 0 || c.rfind("scroll ", 0) == 0) relayed.push_back(c);
    EXPECT_EQ(relayed,
              (std::vector<std::string>{"chat hello", "chat from", "chat the relay", "scroll 12,-34", "draw 400"}));
    EXPECT_EQ(views.offMain, 0);

    // The student leaves; the room view hears it on the main thread as well.
    student.terminate();
    EXPECT_EQ(student.wait(10s), std::optional<int>(0));
    EXPECT_TRUE(kvrtest::eventually(
        [&] {
            loop->advance(100ms);
            return views.count("remove stud2") == 1;
        },
        10s));
    EXPECT_EQ(views.offMain, 0);

    // The views unregister (on the main thread) before they go; the rest comes down with `down`.
    peer.reset();
    lecturer.terminate();
    EXPECT_EQ(lecturer.wait(10s), std::optional<int>(0));
}
