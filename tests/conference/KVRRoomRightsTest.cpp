// Published states and commands that act on others are obeyed only from those who steer the room; the
// server's event queue stays bounded under a flood and never lets it hold a kick-out back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "KVRDispatchTestSupport.h"
#include "app/KVRLog.h"
#include "app/KVRStrings.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRServerEventQueue.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVRReadFile.h"

using namespace kvrtest;
using namespace std::chrono_literals;
using Ev = KVREventCommand;

namespace {
// Owner "own" (100) in sub-room 12; "me" is this client (0); "stud" a student, "lec2" a second lecturer,
// "mon" a monitor.
struct Rig {
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
    Room room{"own"};
    FakeRoomOps ops{room};
    FakeMainView mainView;
    std::unique_ptr<KVRConferenceEventHandler> d;

    explicit Rig(const std::string& launch) {
        useConfig(launch);
        d = std::make_unique<KVRConferenceEventHandler>(loop, control, room.roomState(), nullptr);
        d->setDelegateMainView(&mainView);
        d->setConferenceRoomOps(&ops);
        for (auto [id, type] : {std::pair{"own", "100"}, {"me", "0"}, {"stud", "0"}, {"lec2", "103"}, {"mon", "101"}})
            room.users->addUser(userRecord(id, type));
        room.state->setCurrConfInfo("", false);  // no state yet: the owner holds every role
        d->startConference();
    }
    // Event 128 as the server sends it: the publisher, an empty field, then the state after `edit`.
    std::string stateFrom(const std::string& publisher, const std::function<void(KVRCurrentConferenceInfo&)>& edit) {
        KVRCurrentConferenceInfo copy(*room.state);
        edit(copy);
        return *KVRCurrentConferenceInfo::alarmLayoutFromPublished(publisher, copy.getInfo());
    }
    std::string command(const std::string& sender, KVRClientCommandCode cmd, const std::string& data = "") {
        return join({sender, "me", std::to_string(code(cmd)) + "\x04" + data + "\x04"}) + "\x02";
    }
    void push(Ev ev, const std::string& payload) { d->serverAlarmPacket(event(code(ev), payload)); }
    void drain() {
        while (d->queuedEventCount()) loop->advance(100ms);
    }
};

std::string logText() { return readFile(KVRLogSettings::currentLogFile()); }

const char* kConference = " /UID:me /NTP:0";
const char* kSeminar = " /UID:me /NTP:0 /MST:9";
}  // namespace

TEST(KVRRoomRights, AStateIsAppliedOnlyFromWhoHeldControlBeforeIt) {
    using Edit = std::function<void(KVRCurrentConferenceInfo&)>;
    struct Case {
        const char* name;
        const char* launch;
        std::string publisher;
        std::string before;  // the chair in the state before, when not the owner
        Edit edit;
        bool applied;
    } cases[] = {
        {"the owner hands the chair to a student", kConference, "own", "", [](auto& s) { s.setAdminID("stud"); }, true},
        {"a student names itself chair", kConference, "stud", "", [](auto& s) { s.setAdminID("stud"); }, false},
        {"a student grants itself the floor", kConference, "stud", "", [](auto& s) { s.setAudioIDs("own|stud|"); },
         false},
        {"the chair the owner chose changes the mode", kConference, "stud", "stud", [](auto& s) { s.setConfMode(1); },
         true},
        {"a second lecturer changes the mode", kConference, "lec2", "", [](auto& s) { s.setConfMode(1); }, true},
        {"a server that names nobody", kConference, "", "", [](auto& s) { s.setConfMode(1); }, false},
        {"a monitor hands the seminar room to a lecturer", kSeminar, "mon", "",
         [](auto& s) { s.changeOwner("own", "lec2"); }, true},
        {"a monitor takes the seminar room itself", kSeminar, "mon", "", [](auto& s) { s.changeOwner("own", "mon"); },
         false},
        {"a monitor outside a seminar room", kConference, "mon", "", [](auto& s) { s.changeOwner("own", "lec2"); },
         false},
        {"a student takes the seminar room", kSeminar, "stud", "", [](auto& s) { s.changeOwner("own", "stud"); },
         false},
    };
    for (const auto& c : cases) {
        Rig rig(c.launch);
        if (!c.before.empty()) rig.room.state->setAdminID(c.before);
        const std::string before = rig.room.state->getInfo();
        rig.push(Ev::ChangedConferenceInfo, rig.stateFrom(c.publisher, c.edit));
        rig.drain();
        rig.loop->advance(1s);  // the owner follow-ups
        EXPECT_EQ(rig.room.state->getInfo() != before, c.applied) << c.name;
        if (!c.applied) {
            const std::string line = "Conference state published by " +
                                     (c.publisher.empty() ? std::string("(nobody)") : c.publisher) + " ignored";
            EXPECT_NE(logText().find(line), std::string::npos) << c.name;
        }
        EXPECT_TRUE(rig.mainView.critical.empty()) << c.name;
    }
}

TEST(KVRRoomRights, TheOwnerLeftRuleLetsALecturerTakeTheSeminarRoom) {
    Rig rig(kSeminar);
    rig.ops.refreshedOwner = "own";
    rig.push(Ev::UserExitRoom, join({"own", "12"}));
    rig.push(Ev::ChangedConferenceInfo, rig.stateFrom("lec2", [](auto& s) { s.changeOwner("own", "lec2"); }));
    rig.drain();
    rig.loop->advance(1s);
    EXPECT_EQ(rig.room.state->getOwnerID(), "lec2");
    EXPECT_EQ(rig.room.state->getAdminID(), "lec2");
}

TEST(KVRRoomRights, WhoeverControlsTheBoardMayPublishItsZoomAndNothingElse) {
    Rig rig(kConference);
    rig.room.state->setDocIDs("own|stud|");
    rig.push(Ev::ChangedConferenceInfo, rig.stateFrom("stud", [](auto& s) { s.setBoardZoom("150"); }));
    rig.drain();
    EXPECT_EQ(rig.room.state->getBoardZoom(), "150");
    rig.push(Ev::ChangedConferenceInfo, rig.stateFrom("stud", [](auto& s) {
        s.setBoardZoom("200");
        s.setAdminID("stud");
    }));
    rig.drain();
    EXPECT_EQ(rig.room.state->getBoardZoom(), "150");
    EXPECT_EQ(rig.room.state->getAdminID(), "own");
}

// After a forged state every later check still sees the room as it was: the kick-out, the device switch,
// and the rights the microphone and the poll panel read.
TEST(KVRRoomRights, AForgedChairReachesNoLaterCheck) {
    Rig rig(kConference);
    rig.push(Ev::ChangedConferenceInfo, rig.stateFrom("stud", [](auto& s) {
        s.setAdminID("stud");
        s.setAudioIDs("own|stud|");
        s.setDocIDs("own|stud|");
        s.setExtraValue(std::to_string(1 | 0x8000));  // poll 1 ended
    }));
    rig.push(Ev::ClientData, rig.command("stud", KVRClientCommandCode::Kickout));
    rig.drain();
    EXPECT_TRUE(rig.mainView.critical.empty());
    EXPECT_FALSE(rig.d->rights().holdsControl("stud"));
    EXPECT_FALSE(rig.room.state->isHasAudioPermission("stud"));
    EXPECT_FALSE(rig.room.state->isHasDocPermission("stud"));
    EXPECT_EQ(rig.room.state->getEnqueteValue(), 0);
    EXPECT_NE(logText().find("Client command Kickout from stud ignored"), std::string::npos);

    // The owner's own kick-out still ends the program.
    rig.push(Ev::ClientData, rig.command("own", KVRClientCommandCode::Kickout));
    rig.drain();
    EXPECT_EQ(rig.mainView.critical, std::vector<std::string>{KVRStrings::text("IDS_KICKED_OUT")});
}

TEST(KVRServerEventQueue, InABacklogStatesReplaceTheirPublishersQueuedStateInPlaceAndRoomEventsComeFirst) {
    KVRServerEventQueue::Limits limits;
    limits.replaceStatesAbove = 1;
    KVRServerEventQueue q(limits);
    auto text = [](const std::optional<KVRControlPacket>& p) { return p ? p->payloadText() : std::string("-"); };
    q.push(event(code(Ev::ClientData), join({"stud", "", "15\x04m1\x04"})));
    q.push(event(code(Ev::ChangedConferenceInfo), join({"own", "", "A"})));
    q.push(event(code(Ev::UserEnterRoom), join({"u1", "12"})));
    q.push(event(code(Ev::ChangedConferenceInfo), join({"stud", "", "S1"})));
    q.push(event(code(Ev::ChangedConferenceInfo), join({"own", "", "B"})));
    q.push(event(code(Ev::ChangedConferenceInfo), join({"stud", "", "S2"})));
    q.push(event(code(Ev::ClientData), join({"own", "", "17\x04\x04"})));
    q.push(event(code(Ev::ClientData), join({"own", "", "17\x04\x04"})));
    EXPECT_EQ(q.size(), 5u);
    std::vector<std::string> order;
    while (auto p = q.pop()) order.push_back(text(p));
    EXPECT_EQ(order, (std::vector<std::string>{join({"own", "", "B"}), join({"u1", "12"}), join({"stud", "", "S2"}),
                                               join({"own", "", "17\x04\x04"}), join({"stud", "", "15\x04m1\x04"})}));
    EXPECT_EQ(q.bytes(), 0u);

    // Without a backlog every state is handled, each with its notices.
    KVRServerEventQueue calm;
    calm.push(event(code(Ev::ChangedConferenceInfo), join({"own", "", "A"})));
    calm.push(event(code(Ev::ChangedConferenceInfo), join({"own", "", "B"})));
    EXPECT_EQ(calm.size(), 2u);
}

// A student floods the room (private messages, commands to everyone, its state again and again, page
// announcements); the owner's kick-out behind twenty thousand of them is handled at the next tick, and
// the queue's memory stays within its bound meanwhile.
TEST(KVRServerEventQueue, AFloodNeitherGrowsTheQueuePastItsBoundNorHoldsTheKickOutBack) {
    Rig rig(kConference);
    const std::string big(30000, 'x');
    for (int i = 0; i < 20000; ++i) {
        switch (i % 4) {
            case 0: rig.push(Ev::ClientData, rig.command("stud", KVRClientCommandCode::PrivateMessage, big)); break;
            case 1: rig.push(Ev::ClientData, rig.command("stud", KVRClientCommandCode::ShareFileListChanged)); break;
            case 2:
                rig.push(Ev::ChangedConferenceInfo, rig.stateFrom("stud", [&](auto& s) { s.setConfMode(i % 3); }));
                break;
            default: rig.push(Ev::DocumentData, join({"19", "0", "Doc", "Page", std::to_string(i) + ".png"}));
        }
    }
    const KVRServerEventQueue::Limits limits;
    EXPECT_LE(rig.d->eventQueue().bytes(), 2 * limits.bytesPerLane);
    EXPECT_LE(rig.d->queuedEventCount(), 2 * limits.eventsPerLane);
    EXPECT_GT(rig.d->eventQueue().dropped(), 0u);

    rig.push(Ev::ClientData, rig.command("own", KVRClientCommandCode::Kickout));
    int ticks = 0;
    while (rig.mainView.critical.empty() && ticks < 100) {
        rig.loop->advance(100ms);
        ++ticks;
    }
    EXPECT_LE(ticks, 10) << "the kick-out waited " << ticks * 100 << " ms";
    EXPECT_EQ(rig.mainView.critical, std::vector<std::string>{KVRStrings::text("IDS_KICKED_OUT")});
    // The student's one queued state was refused on its turn; it never became chair meanwhile.
    EXPECT_EQ(rig.room.state->getAdminID(), "own");
}
