/*
 * Tests KVRConferenceEventHandler through a Rig that builds it on a counting run loop, with fake
 * control, room operations, main view and notice delegates. A test pushes server events into it
 * and advances the loop so that queued events get handled. Events pushed before startConference
 * wait. After it, the first is handled 100 ms later and each further one 100 ms after that. Relay
 * datagrams from another thread reach the views only when the loop runs its posts. The same rig
 * also backs tests of KVRClientCommand parsing, KVRChangeOwnerController, the video wall host and
 * delegate registrations.
 */
#include <gtest/gtest.h>

#include "audio/KVRRemoteAudioSink.h"
#include "conference/KVRConferenceVideoWallHost.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "KVRDispatchTestSupport.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "conference/KVRChangeOwnerController.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRLogoutInfo.h"
#include "control/KVRControlCommand.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "portal/KVRQuilloraLog.h"
#include "relay/KVRRelayPacket.h"
#include "room/KVRClientCommand.h"
#include "support/KVRCountingRunLoop.h"
#include "video/KVRRemoteVideoSink.h"

using namespace kvrtest;
using namespace std::chrono_literals;
using Ev = KVREventCommand;

namespace {
// Keeps each normal notice as (type, id) and each received message's text. onMessage lets a test
// act from inside a delivery, as the reentrancy test does.
struct Notices : KVRNoticeMessageDelegate {
    std::vector<std::pair<KVRNoticeType, std::string>> notices;
    std::vector<std::string> messages;
    std::function<void()> onMessage;
    void normalMessage(KVRNoticeType type, const std::string& id) override { notices.emplace_back(type, id); }
    void receivedMessage(const std::string&, const std::string& m) override {
        messages.push_back(m);
        if (onMessage) onMessage();
    }
};
// Logs add, remove and enlarge calls. closeUp toggles like the real close-up: a call with no id,
// or with the current id, clears it; any other id replaces it. For example, enlarge u7 from
// nothing sets u7, and a second enlarge u7 clears it.
struct RoomView : KVRRoomViewDelegate {
    std::vector<std::string> calls;
    void addUser(const std::string& id) override { calls.push_back("add " + id); }
    void removeAtUser(const std::string& id) override { calls.push_back("remove " + id); }
    std::optional<std::string> closeUp;  // toggled as the room view's close-up is
    void enlargeVideo(const std::optional<std::string>& id, const std::optional<std::string>&) override {
        calls.push_back("enlarge " + id.value_or("<none>"));
        closeUp = (!id || closeUp == id) ? std::nullopt : id;
    }
    // An empty id asks whether any close-up is showing.
    bool isRunningEnlargeVideo(const std::string& id) override { return closeUp && (id.empty() || closeUp == id); }
};
// Poll replies are kept as "request/result/data". Any share result other than LocalOnly collapses
// into one string.
struct Panel : KVREnqueteViewDelegate {
    std::vector<std::string> got;
    void alarmQuilloraData(int64_t req, int64_t result, const std::string& data) override {
        got.push_back(std::to_string(req) + "/" + std::to_string(result) + "/" + data);
    }
    void shareCompleted(KVRContentShareResult result) override {
        got.push_back(result == KVRContentShareResult::LocalOnly ? "shared locally" : "shared otherwise");
    }
};
// One fake serves both the web share view, for scrolls, and the board, for drawings, so their
// relative order lands in a single list.
struct Views : KVRWebShareViewDelegate, KVRBoardContainerDelegate {
    std::vector<std::string> calls;
    void scrollToByRemote(int32_t x, int32_t y) override {
        calls.push_back("scroll " + std::to_string(x) + "," + std::to_string(y));
    }
    void drawByRemote(std::span<const uint8_t> doc) override { calls.push_back("draw " + std::to_string(doc.size())); }
};
// showAlert always answers with the configured button index and counts how often it was shown.
// openFile never offers a file.
struct Answer : KVRAlerts {
    int button = 0;
    int shown = 0;
    int showAlert(const std::string&, const std::vector<std::string>&, int) override {
        ++shown;
        return button;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
};

using kvrtest::CountingRunLoop;

// A room with owner "own" in sub-room 12, the own client "me", and a dispatcher wired to fakes.
struct Rig {
    // The loop counts its posts, which the relay test uses to check one post per burst.
    std::shared_ptr<CountingRunLoop> loop = std::make_shared<CountingRunLoop>();
    std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
    Room room;
    // ops is declared after room, so room is already constructed when ops binds to it.
    FakeRoomOps ops{room};
    FakeMainView mainView;
    Notices notices;
    std::unique_ptr<KVRConferenceEventHandler> d;

    // The launch string is applied before the handler is built. The users are added with types
    // "100" for "own" and "0" for "me". With start false, pushed events stay queued until the test
    // calls startConference.
    explicit Rig(const std::string& launch, bool start = true) : room("own") {
        useConfig(launch);
        d = std::make_unique<KVRConferenceEventHandler>(loop, control, room.roomState(),
                                                        std::make_shared<KVRQuilloraLog>(control, room.roomState()));
        d->setDelegateMainView(&mainView);
        d->setConferenceRoomOps(&ops);
        d->setNoticeMessageViewManager(&notices);
        room.users->addUser(userRecord("own", "100"));
        room.users->addUser(userRecord("me", "0"));
        if (start) d->startConference();
    }
    // Wraps the payload as a server event of the given command in sub-room sub, 1 by default.
    void push(KVREventCommand command, const std::string& payload, uint16_t sub = 1) {
        d->serverAlarmPacket(event(code(command), payload, sub));
    }
    // Handles everything queued.
    void drain() {
        while (d->queuedEventCount()) loop->advance(100ms);
    }
    // An event 128 carrying the live state after `edit`.
    std::string stateAlarm(const std::function<void(KVRCurrentConferenceInfo&)>& edit) {
        // Edits a copy, so the live state stays as it is until the handler takes the event. The
        // result is laid out as published by "own".
        KVRCurrentConferenceInfo copy(*room.state);
        edit(copy);
        return *KVRCurrentConferenceInfo::alarmLayoutFromPublished("own", copy.getInfo());
    }
};

// The payload is the sender, an empty field and the command part, ended by \x02. A part reads like
// "15\x04hi\x04": the command number, then its data, each closed by \x04.
std::string clientCommand(const std::string& sender, const std::string& part) {
    return join({sender, "", part}) + "\x02";
}
}  // namespace

// Nothing is handled during a second before the start. After it, 99 ms is not enough and 100 ms
// handles only "a". "b" and "c" follow at 100 ms steps, in push order.
TEST(KVRConferenceEventHandler, QueuedEventsWaitForTheStartAndComeOnePerTickInOrder) {
    Rig rig(" /UID:me /NTP:0", false);
    for (auto m : {"a", "b", "c"}) rig.push(Ev::ClientData, clientCommand("own", std::string("15\x04") + m + "\x04"));
    rig.loop->advance(1s);
    EXPECT_TRUE(rig.notices.messages.empty());
    rig.d->startConference();
    rig.loop->advance(99ms);
    EXPECT_TRUE(rig.notices.messages.empty());
    rig.loop->advance(1ms);
    EXPECT_EQ(rig.notices.messages, std::vector<std::string>{"a"});
    rig.loop->advance(200ms);
    EXPECT_EQ(rig.notices.messages, (std::vector<std::string>{"a", "b", "c"}));
}

// Spinning the loop inside the first delivery lets its timer fire. The handler must not start "b"
// while "a" is still being delivered, so the count stays 1 throughout the spin.
TEST(KVRConferenceEventHandler, AHandlerSpinningTheLoopIsNotReentered) {
    Rig rig(" /UID:me /NTP:0");
    // The first message spins the loop as a modal alert would; the others must wait for it.
    rig.notices.onMessage = [&] {
        if (rig.notices.messages.size() == 1) {
            rig.loop->advance(500ms);
            EXPECT_EQ(rig.notices.messages.size(), 1u);
        }
    };
    for (auto m : {"a", "b", "c"}) rig.push(Ev::ClientData, clientCommand("own", std::string("15\x04") + m + "\x04"));
    rig.drain();
    EXPECT_EQ(rig.notices.messages, (std::vector<std::string>{"a", "b", "c"}));
}

// The enter in sub-room 13 is ignored. The two enters in 12 make two add calls but one listed
// user, so the count is 3 with own and me. "u2" lacks the sub-room field, and the unknown "ghost"
// leaves without any call.
TEST(KVRConferenceEventHandler, EnterAndExitFollowTheSelectedSubRoom) {
    Rig rig(" /UID:me /NTP:0");
    RoomView view;
    rig.d->setDelegateLearningMainView(&view);
    rig.push(Ev::UserEnterRoom, join({"u1", "13"}) + "\x02");  // another sub-room
    rig.push(Ev::UserEnterRoom, join({"u1", "12"}) + "\x02");
    rig.push(Ev::UserEnterRoom, join({"u1", "12"}) + "\x02");
    rig.push(Ev::UserEnterRoom, "u2");    // too few fields
    rig.push(Ev::UserExitRoom, "ghost");  // not listed: nothing
    rig.drain();
    EXPECT_EQ(rig.room.users->count(), 3u);
    EXPECT_TRUE(rig.room.users->isExist("u1"));
    rig.push(Ev::UserExitRoom, "u1");
    rig.drain();
    EXPECT_FALSE(rig.room.users->isExist("u1"));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"add u1", "add u1", "remove u1"}));
}

// For the rig named lecturer, the owner's exit starts no countdown. For the participant, it starts
// at 600 s, shown as " 10:00 " in the loaded English text. After 599 s one second is left and the
// app is still open. The last second stops the countdown and closes the app once.
TEST(KVRConferenceEventHandler, OwnerAbsentWindowCountsDownForAParticipantOnly) {
    {
        Rig lecturer(" /UID:me /NTP:1");
        lecturer.push(Ev::UserExitRoom, join({"own", "12"}));
        lecturer.drain();
        EXPECT_FALSE(lecturer.d->logoutInfo()->isStarted());
    }
    Rig rig(" /UID:me /NTP:0 /RNM:Physics");
    KVRStrings::load("en");
    rig.push(Ev::UserExitRoom, join({"own", "12"}));
    rig.drain();
    auto* info = rig.d->logoutInfo();
    ASSERT_TRUE(info->isStarted());
    EXPECT_EQ(info->remainTime(), 600);
    EXPECT_NE(info->text().find(" 10:00 "), std::string::npos) << info->text();
    rig.loop->advance(599s);
    EXPECT_EQ(info->remainTime(), 1);
    EXPECT_EQ(rig.mainView.appClose, 0);
    rig.loop->advance(1s);
    EXPECT_FALSE(info->isStarted());
    EXPECT_EQ(rig.mainView.appClose, 1);
}

TEST(KVRConferenceEventHandler, OwnersReturnStopsTheCountDown) {
    Rig rig(" /UID:me /NTP:0");
    rig.push(Ev::UserExitRoom, join({"own", "12"}));
    rig.drain();
    ASSERT_TRUE(rig.d->logoutInfo()->isStarted());
    // The fake ops report "own" as type 100 again, so its re-entry counts as the owner returning.
    rig.ops.types["own"] = "100";
    rig.push(Ev::UserEnterRoom, join({"own", "12"}));
    rig.drain();
    EXPECT_FALSE(rig.d->logoutInfo()->isStarted());
    // Well past the 600 s, the app has still not been closed.
    rig.loop->advance(700s);
    EXPECT_EQ(rig.mainView.appClose, 0);
}

// The takeover waits 500 ms after the exit is handled; at 499 ms nothing is published yet. Then
// the room is refreshed once, "me" becomes owner and one "conf" request goes out.
TEST(KVRConferenceEventHandler, LecturerTakesTheSeminarRoomOverAndOthersFollow) {
    // Own client is a second lecturer (103) in a seminar room; the owner leaves.
    Rig rig(" /UID:me /NTP:4 /MST:9");
    rig.room.users->removeAtUser("me");
    rig.room.users->addUser(userRecord("me", "103"));
    rig.push(Ev::UserExitRoom, join({"own", "12"}));
    rig.drain();
    rig.loop->advance(499ms);
    EXPECT_EQ(rig.control->count("conf"), 0u);
    rig.loop->advance(1ms);
    EXPECT_EQ(rig.ops.refreshes, 1);
    EXPECT_EQ(rig.room.state->getOwnerID(), "me");
    EXPECT_EQ(rig.control->count("conf"), 1u);

    // Another client sees the published owner change and moves the ownership to the administrator.
    Rig other(" /UID:p /NTP:0 /MST:9");
    other.room.state->setAdminID("me");
    other.ops.refreshedOwner = "own";
    other.push(Ev::ChangedConferenceInfo, other.stateAlarm([](auto& s) { s.setOwnerID("me"); }));
    other.drain();
    other.loop->advance(500ms);
    EXPECT_EQ(other.ops.refreshes, 1);
    EXPECT_EQ(other.room.state->getOwnerID(), "me");
    EXPECT_EQ(other.control->count("conf"), 0u);

    // A failed refresh is a protocol failure.
    Rig broken(" /UID:p /NTP:0 /MST:9");
    broken.ops.refreshResult = false;
    broken.push(Ev::ChangedConferenceInfo, broken.stateAlarm([](auto& s) { s.setOwnerID("x"); }));
    broken.drain();
    broken.loop->advance(500ms);
    ASSERT_EQ(broken.mainView.critical.size(), 1u);
}

// The same change of audio IDs, from "own|" to "own|me|", raises exactly one notice per client.
// "me" gets a grant, and "p" gets a cancel.
TEST(KVRConferenceEventHandler, StateEventsRaiseTheirNoticesAndEnlargement) {
    struct Case {
        const char* name;
        std::string uid;
        KVRNoticeType notice;
    } cases[] = {{"the added user is granted speech", "me", KVRNoticeType::AudioShareGrant},
                 {"everyone else hears it withdrawn", "p", KVRNoticeType::AudioShareCancel}};
    for (const auto& c : cases) {
        Rig rig(" /UID:" + c.uid + " /NTP:0");
        rig.room.state->setAudioIDs("own|");
        rig.push(Ev::ChangedConferenceInfo, rig.stateAlarm([](auto& s) { s.setAudioIDs("own|me|"); }));
        rig.drain();
        ASSERT_EQ(rig.notices.notices.size(), 1u) << c.name;
        EXPECT_EQ(rig.notices.notices[0].first, c.notice) << c.name;
    }

    // The first published close-up of u7 enlarges it. An identical state calls nothing, and mode
    // 0x21 with the same id keeps the close-up. Mode 0x02 with no id clears it, so only two
    // enlarge calls appear in total.
    Rig rig(" /UID:me /NTP:0");
    RoomView view;
    rig.d->setDelegateLearningMainView(&view);
    rig.push(Ev::ChangedConferenceInfo, rig.stateAlarm([](auto& s) {
        s.setConfMode(0x22);
        s.setEnlargeVideoID("u7");
    }));
    rig.push(Ev::ChangedConferenceInfo, rig.stateAlarm([](auto& s) {
        s.setConfMode(0x22);
        s.setEnlargeVideoID("u7");
    }));  // no change: nothing
    rig.push(Ev::ChangedConferenceInfo, rig.stateAlarm([](auto& s) {
        s.setConfMode(0x21);
        s.setEnlargeVideoID("u7");
    }));  // another main area under the same close-up: it stays
    rig.drain();
    EXPECT_EQ(view.closeUp, "u7");
    rig.push(Ev::ChangedConferenceInfo, rig.stateAlarm([](auto& s) { s.setConfMode(0x02); }));
    rig.drain();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"enlarge u7", "enlarge <none>"}));
}

// Text that does not have the state layout is dropped whole: no notice, the same owner and still
// two audio IDs.
TEST(KVRConferenceEventHandler, RejectedStateTextIsSkipped) {
    Rig rig(" /UID:me /NTP:0");
    rig.room.state->setAudioIDs("own|me|");
    rig.room.state->setOwnerID("own");
    rig.push(Ev::ChangedConferenceInfo, "short\x01text\x02");
    rig.drain();
    EXPECT_TRUE(rig.notices.notices.empty());
    EXPECT_EQ(rig.room.state->getOwnerID(), "own");
    EXPECT_EQ(rig.room.state->dicAudioIDs().size(), 2u);
}

// The sub-room argument shows up as the result. "895" on 3 reaches the participant's panel as an
// unknown error, and "894|ok" on 2 reaches the lecturer's panel. "893" with "x", and the empty
// payload, reach neither panel.
TEST(KVRConferenceEventHandler, PortalRepliesGoToThePollPanels) {
    Rig rig(" /UID:me /NTP:0");
    Panel lecturer, participant;
    rig.d->setDelegateEnqueteView(&lecturer);
    rig.d->setDelegateEnqueteAckView(&participant);
    rig.push(Ev::LLEventAlarm, "895", 3);
    rig.push(Ev::LLEventAlarm, join({"894", "ok"}), 2);
    rig.push(Ev::LLEventAlarm, join({"893", "x"}), 2);
    rig.push(Ev::LLEventAlarm, "");
    rig.drain();
    EXPECT_EQ(participant.got, std::vector<std::string>{"895/3/Unknown Error"});
    EXPECT_EQ(lecturer.got, std::vector<std::string>{"894/2/ok"});
}

// Without an uploader the poll's page stays local: the room goes to the board and the panel hears so on
// the next turn of the loop, not inside the call that asked.
TEST(KVRConferenceEventHandler, PollPageSwitchesToTheBoardAndIsReportedLocal) {
    // Inside the call, mode 0x13 becomes 0x10 and one "conf" request goes out. The panel hears
    // "shared locally" only when the loop runs its next turn, here advance(0ms).
    Rig rig(" /UID:own /NTP:1");
    Panel lecturer;
    rig.d->setDelegateEnqueteView(&lecturer);
    rig.room.state->setConfMode(0x13);
    rig.d->shareEnqueteContent("/tmp/Enquete1.txt", "Page 001");
    EXPECT_EQ(rig.room.state->getConfMode(), 0x10);
    EXPECT_EQ(rig.control->count("conf"), 1u);
    EXPECT_TRUE(lecturer.got.empty());
    rig.loop->advance(0ms);
    EXPECT_EQ(lecturer.got, std::vector<std::string>{"shared locally"});
}

// Datagrams are 400 bytes. A little-endian mode sits at 34+322, and x and y sit at 34+328 and
// 34+332. Mode 23 scrolls the web view and mode 1 draws. The draw gets 366 bytes, all but the
// first 34. Datagrams that arrive before the start, or are only 100 bytes long, are dropped.
TEST(KVRConferenceEventHandler, DocDatagramsScrollTheWebViewOrDrawInArrivalOrder) {
    Rig rig(" /UID:me /NTP:0", false);
    Views views;
    rig.d->setDelegateWebSahreBackView(&views);
    rig.d->setDelegateBoardContainerView(&views);
    auto datagram = [](uint16_t mode, int32_t x, int32_t y, size_t size = 400) {
        std::vector<uint8_t> d(size, 0);
        // Writes n bytes, least significant first, so -5 is stored in two's complement and read
        // back as -5.
        auto put = [&](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) d[at + i] = uint8_t(v >> (8 * i));
        };
        put(34 + 322, mode, 2);
        put(34 + 328, uint32_t(x), 4);
        put(34 + 332, uint32_t(y), 4);
        return d;
    };
    rig.d->receivedDocmentData(datagram(23, 5, 6), {});
    rig.loop->runPending();
    EXPECT_TRUE(views.calls.empty());  // before the start: dropped
    rig.d->startConference();
    rig.d->receivedDocmentData(datagram(23, -5, 60), {});
    rig.d->receivedDocmentData(datagram(1, 0, 0), {});
    rig.d->receivedDocmentData(std::vector<uint8_t>(100, 0), {});  // too short: dropped
    rig.loop->runPending();
    EXPECT_EQ(views.calls, (std::vector<std::string>{"scroll -5,60", "draw 366"}));
}

// Data ends at the first \x05, so "ab\x05cd" gives "ab". An unnamed number such as 99 is kept as
// is. A payload missing the command part, with an empty part, or empty altogether does not parse.
TEST(KVRClientCommand, ParsesTheReceivedLayout) {
    struct Case {
        std::string payload;
        bool ok;
        KVRClientCommandCode command;
        std::string data;
    } cases[] = {
        {clientCommand("a", "15\x04hi\x04"), true, KVRClientCommandCode::PrivateMessage, "hi"},
        {clientCommand("a", "10\x04"), true, KVRClientCommandCode::AskDeviceInfo, ""},
        {clientCommand("a",
                       "15\x04"
                       "ab\x05"
                       "cd\x04"),
         true, KVRClientCommandCode::PrivateMessage, "ab"},
        {clientCommand("a", "99\x04"), true, KVRClientCommandCode{99}, ""},  // unnamed numbers survive
        {join({"a", ""}), false, {}, ""},
        {clientCommand("a", ""), false, {}, ""},
        {"", false, {}, ""},
    };
    for (const auto& c : cases) {
        auto got = KVRClientCommand::parse(c.payload);
        ASSERT_EQ(got.has_value(), c.ok) << c.payload;
        if (!got) continue;
        EXPECT_EQ(got->senderID, "a");
        EXPECT_EQ(got->command, c.command);
        EXPECT_EQ(got->data, c.data);
    }
}

// Only command 10, which asks for device info, is answered: one "clientEx" with DeviceInfo to the
// sender "a". Commands 5, 9 and 18 send nothing and raise no notice.
TEST(KVRConferenceEventHandler, DeviceInfoAnswersOnlyTheAsker) {
    Rig rig(" /UID:me /NTP:0");
    rig.push(Ev::ClientData, clientCommand("a", "10\x04"));
    rig.push(Ev::ClientData, clientCommand("a", "5\x04"));
    rig.push(Ev::ClientData, clientCommand("a", "9\x04"));
    rig.push(Ev::ClientData, clientCommand("a",
                                           "18\x04"
                                           "1\x04"));
    rig.drain();
    ASSERT_EQ(rig.control->sent.size(), 1u);
    EXPECT_EQ(rig.control->sent[0].request, "clientEx");
    EXPECT_EQ(rig.control->sent[0].target, "a");
    EXPECT_EQ(rig.control->sent[0].cmd, KVRClientCommandCode::DeviceInfo);
    EXPECT_TRUE(rig.notices.notices.empty());
}

// Command 17 from an ordinary participant does nothing. From the owner, it sends one "log" request
// containing "\x01Workout\x01" and shows the kicked-out text as a critical message.
TEST(KVRConferenceEventHandler, KickOutIsObeyedOnlyFromTheRoomsAuthority) {
    Rig rig(" /UID:me /NTP:0");
    rig.room.users->addUser(userRecord("peer", "0"));
    rig.push(Ev::ClientData, clientCommand("peer", "17\x04"));
    rig.drain();
    EXPECT_TRUE(rig.mainView.critical.empty());
    EXPECT_TRUE(rig.control->sent.empty());

    rig.push(Ev::ClientData, clientCommand("own", "17\x04"));
    rig.drain();
    ASSERT_EQ(rig.control->sent.size(), 1u);
    EXPECT_EQ(rig.control->sent[0].request, "log");
    EXPECT_NE(rig.control->sent[0].data.find("\x01Workout\x01"), std::string::npos);
    EXPECT_EQ(rig.mainView.critical, std::vector<std::string>{KVRStrings::text("IDS_KICKED_OUT")});
}

TEST(KVRConferenceEventHandler, DeviceChangeIsObeyedOnlyFromTheRoomsAuthority) {
    // Records each accepted change as "sender:data".
    struct Maker : KVRDeviceInfoMakerDelegate {
        std::vector<std::string> changes;
        void setChangeDeviceInfo(const std::string& sender, const std::string& data) override {
            changes.push_back(sender + ":" + data);
        }
    } maker;
    Rig rig(" /UID:me /NTP:0");
    rig.d->setDeviceInfoMaker(&maker);
    rig.room.users->addUser(userRecord("peer", "0"));
    rig.room.users->addUser(userRecord("second", "103"));
    rig.room.users->addUser(userRecord("monitor", "101"));
    // "chair" is made administrator without being listed as a user, and it is still obeyed below.
    rig.room.state->setAdminID("chair");
    // Participants, monitors and strangers may not switch someone's camera or microphone.
    for (auto sender : {"peer", "monitor", "stranger"})
        rig.push(Ev::ClientData, clientCommand(sender,
                                               "11\x04"
                                               "cam=0\x04"));
    rig.drain();
    EXPECT_TRUE(maker.changes.empty());
    // Both refusals are checked in the log file: those from "peer" and "stranger" must be there.
    std::ifstream log(KVRLogSettings::currentLogFile());
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("Client command ChangeDevice from peer ignored"), std::string::npos);
    EXPECT_NE(text.find("Client command ChangeDevice from stranger ignored"), std::string::npos);

    // The owner, the administrator and a type 103 user are obeyed, in push order, with no critical
    // message.
    for (auto sender : {"own", "chair", "second"})
        rig.push(Ev::ClientData, clientCommand(sender,
                                               "11\x04"
                                               "cam=1\x04"));
    rig.drain();
    EXPECT_EQ(maker.changes, (std::vector<std::string>{"own:cam=1", "chair:cam=1", "second:cam=1"}));
    EXPECT_TRUE(rig.mainView.critical.empty());
}

// Command 3 from a sender who is not listed still raises a chair request naming that sender.
TEST(KVRConferenceEventHandler, ChairRequestNamesTheSender) {
    Rig rig(" /UID:me /NTP:0");
    rig.push(Ev::ClientData, clientCommand("stranger", "3\x04"));
    rig.drain();
    ASSERT_EQ(rig.notices.notices.size(), 1u);
    EXPECT_EQ(rig.notices.notices[0],
              (std::pair<KVRNoticeType, std::string>{KVRNoticeType::RqstConfChair, "stranger"}));
}

// The student rig refuses to toggle anyone's permission and sends nothing. The /NTP:1 rig refuses
// toggles on itself, but grants "p" the microphone with one "conf" request. Setting the current
// mode again returns false and sends nothing. A failed publish keeps the old mode and warns once.
// A screen type of 7 is stored.
TEST(KVRConferenceEventHandler, PermissionTogglesAndModeChanges) {
    Rig student(" /UID:me /NTP:0 /MST:9");
    EXPECT_FALSE(student.d->toggleMicPermission("p"));
    EXPECT_TRUE(student.control->sent.empty());

    Rig rig(" /UID:me /NTP:1 /MST:9");
    EXPECT_FALSE(rig.d->toggleMicPermission("me"));
    EXPECT_FALSE(rig.d->toggleDrawingPermission("me"));
    EXPECT_TRUE(rig.control->sent.empty());
    EXPECT_TRUE(rig.d->toggleMicPermission("p"));
    EXPECT_TRUE(rig.room.state->isHasAudioPermission("p"));
    EXPECT_EQ(rig.control->count("conf"), 1u);

    const auto mode = rig.room.state->getConfMode();
    EXPECT_FALSE(rig.d->setConferenceMode(mode));
    EXPECT_EQ(rig.control->count("conf"), 1u);
    rig.control->confInfoResult = false;
    EXPECT_FALSE(rig.d->setConferenceMode(mode + 1));
    EXPECT_EQ(rig.room.state->getConfMode(), mode);
    EXPECT_EQ(rig.mainView.warnings, std::vector<std::string>{KVRStrings::text("IDS_FAILED_SET_ROOMENV")});
    rig.control->confInfoResult = true;
    EXPECT_TRUE(rig.d->setScreenType(7));
    EXPECT_EQ(rig.room.state->getClassScreenType(), 7);
}

TEST(KVRChangeOwnerController, EnablingRulesAndHandOver) {
    Rig rig(" /UID:me /NTP:1 /MST:9");
    auto answer = std::make_shared<Answer>();
    // The alerts are set on the shared global data, so the later student rig in this test uses the
    // same answer.
    KVRGlobalData::sharedGlobalData()->setAlerts(answer);
    rig.room.state->setOwnerID("own");
    KVRChangeOwnerController dialog(*rig.d);
    dialog.refresh();
    // The dialog lists lecturers only. With just the owner listed, selecting it leaves the change
    // disabled.
    ASSERT_EQ(dialog.numberOfRows(), 1u);  // only the owner is a lecturer
    dialog.selectRow(0);
    EXPECT_FALSE(dialog.isChangeEnabled());

    rig.room.users->addUser(userRecord("lect2", "103"));
    dialog.refresh();
    ASSERT_EQ(dialog.numberOfRows(), 2u);
    dialog.selectRow(1);
    EXPECT_TRUE(dialog.isChangeEnabled());

    // Button 1 declines the confirmation: false, and no owner update.
    answer->button = 1;  // "No"
    EXPECT_FALSE(dialog.changeOwner());
    EXPECT_TRUE(rig.ops.ownerUpdates.empty());

    answer->button = 0;
    // Button 0 confirms: "lect2" is sent as the new owner, stored, and published once. Its row
    // then shows the main-lecturer text, and since the selected row is now the owner, change is
    // disabled again.
    EXPECT_TRUE(dialog.changeOwner());
    EXPECT_EQ(rig.ops.ownerUpdates, std::vector<std::string>{"lect2"});
    EXPECT_EQ(rig.room.state->getOwnerID(), "lect2");
    EXPECT_EQ(rig.control->count("conf"), 1u);
    EXPECT_EQ(dialog.row(1).statusText, KVRStrings::text("IDS_MAIN_LECTURER"));
    EXPECT_FALSE(dialog.isChangeEnabled());

    Rig student(" /UID:me /NTP:0 /MST:9");
    KVRChangeOwnerController other(*student.d);
    student.room.users->addUser(userRecord("lect2", "103"));
    other.refresh();
    other.selectRow(1);
    const int shown = answer->shown;
    // For a student, changeOwner fails before any confirmation is shown.
    EXPECT_FALSE(other.changeOwner());
    EXPECT_EQ(answer->shown, shown);
}

namespace {
// Views that note what reached them and whether it came on the main thread.
struct ThreadNotingViews : KVRChatViewDelegate, KVRBoardContainerDelegate {
    // Records the first byte of what arrives, and the sender's address for chat, and counts every
    // call made off the loop's main thread.
    KVRRunLoop& loop;
    std::vector<std::string> calls;
    int offMain = 0;
    explicit ThreadNotingViews(KVRRunLoop& l) : loop(l) {}
    void onReceivedTextData(std::span<const uint8_t> d, const KVRRelayAddress& from) override {
        offMain += !loop.isMainThread();
        calls.push_back("chat " + std::to_string(d[0]) + " from " + from.ip);
    }
    void drawByRemote(std::span<const uint8_t> doc) override {
        offMain += !loop.isMainThread();
        calls.push_back("draw " + std::to_string(doc[0]));
    }
};
struct VideoSink : KVRRemoteVideoSink {
    std::vector<std::string> got;
    void receivedVideoPayload(const std::string& userID, std::span<const uint8_t> payload) override {
        got.push_back(userID + " " + std::to_string(payload.size()));
    }
};
struct AudioSink : KVRRemoteAudioSink {
    std::vector<size_t> got;
    bool receivedAudioData(std::span<const uint8_t> datagram) override {
        got.push_back(datagram.size());
        return true;
    }
};
// The result of encode is dereferenced, so the inputs given here must encode.
std::vector<uint8_t> relayed(uint8_t command, const std::string& user, std::vector<uint8_t> payload) {
    return *KVRRelayPacket::encode(command, 0, 12, user, payload);
}
}  // namespace

// The relay thread queues chat and doc datagrams; the views get them in order, on the main thread, once
// the run loop runs, after one post per burst. Video goes to the per-user sink at once, without a view.
TEST(KVRConferenceEventHandler, RelayDataReachesViewsOnlyThroughTheRunLoopOnePostPerBurst) {
    Rig rig(" /UID:me /NTP:0");
    ThreadNotingViews views(*rig.loop);
    rig.d->setDelegateChatView(&views);
    rig.d->setDelegateBoardContainerView(&views);
    auto video = std::make_shared<VideoSink>();
    rig.d->setRemoteVideoSink(video);
    std::vector<uint8_t> doc(400, 0);
    // Byte 34 is the first byte handed to the board, which is why each draw logs 7.
    doc[34] = 7;
    const int postsBefore = rig.loop->posts;
    std::thread relay([&] {
        for (uint8_t i = 1; i <= 3; ++i) rig.d->receivedTextData(std::vector<uint8_t>{i, 0, 0}, {"10.0.0.9", 7000});
        rig.d->receivedDocmentData(doc, {});
        rig.d->receivedDocmentData(doc, {});
        rig.d->receivedVideoData(relayed(KVRRelayCommand::kRelayedVideo, "alice", std::vector<uint8_t>(40, 1)), {});
        // A video datagram that does not read goes nowhere.
        rig.d->receivedVideoData(std::vector<uint8_t>(10, 0), {});
    });
    relay.join();
    EXPECT_TRUE(views.calls.empty());
    EXPECT_EQ(rig.d->textQueue().size(), 3u);
    EXPECT_EQ(rig.loop->posts - postsBefore, 2);  // one for the chat burst, one for the doc burst
    EXPECT_EQ(video->got, std::vector<std::string>{"alice 40"});
    rig.loop->runPending();
    EXPECT_EQ(views.calls, (std::vector<std::string>{"chat 1 from 10.0.0.9", "chat 2 from 10.0.0.9",
                                                     "chat 3 from 10.0.0.9", "draw 7", "draw 7"}));
    EXPECT_EQ(views.offMain, 0);
    // The dispatcher is gone before its posted drain runs: nothing is delivered, nothing crashes.
    rig.d->receivedTextData(std::vector<uint8_t>{9}, {});
    rig.d.reset();
    rig.loop->runPending();
    EXPECT_EQ(views.calls.size(), 5u);
}

// The chat asks again who may write when the switch flips and when the owner is reallocated, also in a
// room without a window manager (the bot's).
TEST(KVRConferenceEventHandler, ChatHearsOfPermissionChanges) {
    struct Chat : KVRChatViewDelegate {
        int asked = 0;
        void changedChatPermission() override { ++asked; }
    } chat;
    Rig rig(" /UID:me /NTP:0 /MST:9");
    rig.d->setDelegateChatView(&chat);
    // Flipping the chat switch in a published state asks the chat once. allocVideoOwner asks
    // again, even though no window manager is set.
    rig.push(Ev::ChangedConferenceInfo, rig.stateAlarm([](auto& s) { s.setChatOnOff("1"); }));
    rig.drain();
    EXPECT_EQ(chat.asked, 1);
    rig.d->allocVideoOwner();
    EXPECT_EQ(chat.asked, 2);
}

// With the wall's tiles playing voice, each voice datagram goes to them whole, and only to them.
TEST(KVRConferenceEventHandler, VoiceGoesToThePerUserSinkWhenOneIsSet) {
    // Before a sink is set, the datagram goes nowhere. Once one is set, it gets the whole
    // datagram, header included. After it is cleared, even a call on the main thread reaches it no
    // more.
    Rig rig(" /UID:me /NTP:0");
    auto voice = std::make_shared<AudioSink>();
    const auto datagram = relayed(KVRRelayCommand::kRelayedAudio, "alice", std::vector<uint8_t>(180, 0));
    std::thread([&] { rig.d->receivedAudioData(datagram, {}); }).join();
    EXPECT_TRUE(voice->got.empty());
    rig.d->setRemoteAudioSink(voice);
    std::thread([&] { rig.d->receivedAudioData(datagram, {}); }).join();
    EXPECT_EQ(voice->got, std::vector<size_t>{datagram.size()});
    rig.d->setRemoteAudioSink(nullptr);
    rig.d->receivedAudioData(datagram, {});
    EXPECT_EQ(voice->got.size(), 1u);
}

// The wall's close-up and menu actions go through the dispatcher: published mode, command to one user.
TEST(KVRConferenceEventHandler, VideoWallHostPublishesAndSends) {
    // The host publishes the mode with one "conf" request. Kickout is sent as a "clientEx" to "me"
    // alone, with empty data. Without a room view, no close-up is reported.
    Rig rig(" /UID:own /NTP:1");
    KVRConferenceVideoWallHost host(*rig.d);
    rig.room.state->setConfMode(2);
    rig.control->sent.clear();
    EXPECT_TRUE(host.setConferenceMode(0x22));
    EXPECT_EQ(rig.room.state->getConfMode(), 0x22);
    ASSERT_EQ(rig.control->sent.size(), 1u);
    EXPECT_EQ(rig.control->sent[0].request, "conf");
    EXPECT_TRUE(host.sendToClient("me", KVRClientCommandCode::Kickout));
    ASSERT_EQ(rig.control->sent.size(), 2u);
    EXPECT_EQ(rig.control->sent[1].request, "clientEx");
    EXPECT_EQ(rig.control->sent[1].target, "me");
    EXPECT_EQ(rig.control->sent[1].cmd, KVRClientCommandCode::Kickout);
    EXPECT_EQ(rig.control->sent[1].data, "");
    EXPECT_FALSE(host.isRunningEnlargeVideo("me")) << "no room view: no close-up";
}

// limit+10 chats are queued from another thread. The queue keeps the newest limit of them and
// counts the 10 it dropped, so the first delivered carries byte 10.
TEST(KVRConferenceEventHandler, ChatQueueIsBounded) {
    Rig rig(" /UID:me /NTP:0");
    ThreadNotingViews views(*rig.loop);
    rig.d->setDelegateChatView(&views);
    const size_t limit = KVRConferenceEventHandler::kTextQueueLimit;
    std::thread relay([&] {
        for (size_t i = 0; i < limit + 10; ++i) rig.d->receivedTextData(std::vector<uint8_t>{uint8_t(i)}, {});
    });
    relay.join();
    EXPECT_EQ(rig.d->textQueue().size(), limit);
    EXPECT_EQ(rig.d->textQueue().dropped(), 10u);
    rig.loop->runPending();
    ASSERT_EQ(views.calls.size(), limit);
    EXPECT_EQ(views.calls.front(), "chat 10 from ");  // the ten oldest went
}

// The board and the seminar video swap places and back, each view handed the other's panel.
TEST(KVRConferenceEventHandler, BoardAndSeminarVideoSwapPlaces) {
    // Each fake panel only reports its kind, so the test can tell which panel a view was handed.
    struct RoomPanel : KVRRoomPanelView {
        Kind kind;
        explicit RoomPanel(Kind k) : kind(k) {}
        Kind panelKind() const override { return kind; }
    };
    struct BoardBack : KVRBoardBackViewDelegate {
        RoomPanel container{KVRRoomPanelView::Kind::BoardContainer};
        KVRRoomPanelView* shown = &container;
        void changeToView(KVRRoomPanelView* v) override { shown = v; }
        KVRRoomPanelView* getContainerView() override { return &container; }
    };
    struct WindowManager : KVRWindowManagerDelegate {
        RoomPanel seminar{KVRRoomPanelView::Kind::SeminarVideo};
        KVRRoomPanelView* shown = &seminar;
        void changeToSeminarVideoView(KVRRoomPanelView* v) override { shown = v; }
        KVRRoomPanelView* getSeminarVideoView() override { return &seminar; }
    };
    Rig rig(" /UID:me /NTP:2 /MST:9");
    BoardBack board;
    WindowManager windows;
    // With neither view set, the swap does nothing and stays unflagged.
    rig.d->changeVBPosition();  // without both views: nothing
    EXPECT_FALSE(rig.d->isVBChangedPostion());
    rig.d->setDelegateBoardBackView(&board);
    rig.d->setDelegateWindowManagerView(&windows);
    // After the swap, each view shows the other's panel. A second call hands each its own panel
    // back and clears the flag.
    rig.d->changeVBPosition();
    EXPECT_TRUE(rig.d->isVBChangedPostion());
    EXPECT_EQ(board.shown->panelKind(), KVRRoomPanelView::Kind::SeminarVideo);
    EXPECT_EQ(windows.shown->panelKind(), KVRRoomPanelView::Kind::BoardContainer);
    rig.d->changeVBPosition();
    EXPECT_FALSE(rig.d->isVBChangedPostion());
    EXPECT_EQ(board.shown, &board.container);
    EXPECT_EQ(windows.shown, &windows.seminar);
}

#ifdef KVR_THREAD_CHECKS
TEST(KVRConferenceEventHandlerDeathTest, AViewCallOffTheMainThreadAbortsNamingIt) {
    // The threadsafe style runs each death test in a fresh process, as needed when the statement
    // starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Rig rig(" /UID:me /NTP:0");
    // The abort message must name the method called from the other thread.
    EXPECT_DEATH(
        {
            std::thread other([&] { rig.d->changedAdmin(); });
            other.join();
        },
        "changedAdmin called off the main thread");
    EXPECT_DEATH(
        {
            std::thread other([&] { rig.d->setDelegateChatView(nullptr); });
            other.join();
        },
        "setDelegateChatView called off the main thread");
}
#endif

// The main view keeps the push-to-talk keys system-wide only while they matter for this user: it hears of
// every published state, since the owner and the administrator come with it.
TEST(KVRConferenceEventHandler, PublishedStatesMakeTheMainViewReadTheUsersStandingAgain) {
    // Each edit raises roleChanges, whether it makes "me" administrator, hands administration back
    // to "own", or makes "me" owner.
    Rig rig(" /UID:me /NTP:0");
    for (auto edit : std::vector<std::function<void(KVRCurrentConferenceInfo&)>>{[](auto& s) { s.setAdminID("me"); },
                                                                                 [](auto& s) { s.setAdminID("own"); },
                                                                                 [](auto& s) { s.setOwnerID("me"); }}) {
        const int before = rig.mainView.roleChanges;
        rig.push(Ev::ChangedConferenceInfo, rig.stateAlarm(edit));
        rig.drain();
        EXPECT_GT(rig.mainView.roleChanges, before);
    }
}

// A registration empties its slot when it goes, but not a slot someone else has taken since, and a
// registration that outlives the dispatcher does nothing.
TEST(KVRConferenceEventHandler, RegistrationsEmptyOnlyTheirOwnSlot) {
    struct Chat : KVRChatViewDelegate {
        int asked = 0;
        void changedChatPermission() override { ++asked; }
    } first, second;
    Rig rig(" /UID:me /NTP:0");
    {
        // The slot stays filled while held lives. Its destruction empties it, so the later
        // allocVideoOwner no longer reaches first.
        auto held = rig.d->hold(&KVRConferenceEventHandler::setDelegateChatView, &first);
        rig.d->allocVideoOwner();
        EXPECT_EQ(first.asked, 1);
    }
    rig.d->allocVideoOwner();
    EXPECT_EQ(first.asked, 1) << "the slot was emptied with the registration";

    auto stale = rig.d->hold(&KVRConferenceEventHandler::setDelegateChatView, &first);
    auto current = rig.d->hold(&KVRConferenceEventHandler::setDelegateChatView, &second);
    // stale was taken before current, so resetting it leaves second in the slot.
    stale.reset();
    rig.d->allocVideoOwner();
    EXPECT_EQ(second.asked, 1) << "the newer registrant keeps the slot";

    // The moved-to registration carries the hold. Once the handler is gone, resetting it does
    // nothing and leaves it empty.
    KVRDelegateRegistration moved = std::move(current);
    rig.d.reset();
    moved.reset();  // the dispatcher is gone: nothing to empty, no crash
    EXPECT_FALSE(moved);
}
