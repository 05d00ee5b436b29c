// The real control client against the development server on loopback.
#include <gtest/gtest.h>

#include "KVRDevServer.h"
#include "control/KVRControlCommand.h"
#include "control/KVRMainServer.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRRecordingAlarmSink.h"
#include "support/KVRTempDir.h"

using namespace std::chrono_literals;
using Ev = KVREventCommand;

namespace {
// Shortened timing for both clients: each reply is awaited for up to 3000 ms, connectPoll is 20 ms
// and userInfoPause is zero, so the run stays short while a loopback reply still has time to
// arrive.
KVRMainServer::Timing shortTiming() {
    KVRMainServer::Timing t;
    t.replyWait = 3000ms;
    t.connectPoll = 20ms;
    t.userInfoPause = 0ms;
    return t;
}
}  // namespace

// Client a is the lecturer and b the student, on one manual run loop. sinkA records the event
// commands a receives, so the order of b's actions can be checked from the other side.
TEST(KVRDevServerClient, TheOtherClientSeesEnterStateCommandAnnouncementAndExitInOrder) {
    KVRTempDir data;
    KVRDevServer server(kvrtest::serverOptionsIn(data.path()));
    ASSERT_TRUE(server.start());
    auto loop = std::make_shared<KVRManualRunLoop>();
    auto sinkA = std::make_shared<KVRRecordingAlarmSink>(), sinkB = std::make_shared<KVRRecordingAlarmSink>();
    KVRMainServer a(loop, shortTiming()), b(loop, shortTiming());
    a.setAlarmSink(sinkA);
    b.setAlarmSink(sinkB);
    ASSERT_TRUE(a.connectToServer("127.0.0.1", server.ports().main));
    ASSERT_TRUE(b.connectToServer("127.0.0.1", server.ports().main));

    ASSERT_TRUE(a.getServerTime());
    ASSERT_TRUE(a.loginWithRegister("lec", "lec", "Lecturer"));
    auto info = a.getLectureRoomInfo("lec", KVRMainServer::kTopRoomNo);
    ASSERT_TRUE(info);
    // The room number is the leading digits of the reply's payload text; std::stoll throws if the
    // payload does not start with a number.
    const int64_t room = std::stoll(info->payloadText());
    ASSERT_TRUE(a.getSubRoomInfo(room));
    EXPECT_EQ(a.isUserInRoom("lec", room), std::optional<bool>(false));
    ASSERT_TRUE(a.updateSubRoomEx(999, room, "Physics", "lec", "lec", "lec", 10));
    ASSERT_TRUE(a.enterSubRoom(room, "lec", 0, false, true));
    EXPECT_EQ(a.isUserInRoom("lec", room), std::optional<bool>(true));
    // Same rule as the raw server test: a room has no conference state until someone publishes
    // one.
    EXPECT_FALSE(a.getConfInfo(room)) << "no state yet";

    ASSERT_TRUE(b.loginWithRegister("stu", "stu", "Student"));
    EXPECT_TRUE(b.updateAlias("Student"));
    EXPECT_TRUE(b.registerNetInfo("127.0.0.1", 7081, "127.0.0.1", "127.0.0.1", 7081));
    EXPECT_TRUE(b.updateOwnInfo('Y', 'Y', 'Y', "127.0.0.1"));
    ASSERT_TRUE(b.enterSubRoom(room, "stu", 0, false, true));
    auto users = b.getSubRoomUserListAll(room, 0, 150);
    ASSERT_TRUE(users);
    EXPECT_NE(users->payloadText().find("stu"), std::string::npos);
    ASSERT_TRUE(b.getUserInfoWithNATInfo("lec"));
    // The state record is the room number followed by fields separated by \x01 and ended by \x02,
    // the layout the raw server test also publishes.
    const std::string state = std::to_string(room) +
                              "\x01lec\x01lec\x01lec\x01lec\x01"
                              "2\x01"
                              "10\x01lec|0|lec|\x01|100|1|0|\x01lec|\x01lec|\x01lec|\x01lec|\x02";
    ASSERT_TRUE(b.setConfInfo(state));
    ASSERT_TRUE(b.sendToClient(room, KVRClientCommandCode::LectureRequest));
    ASSERT_TRUE(b.sendDocPacketEx(19,
                                  "0\x01"
                                  "Doc\x01Page 1\x01"
                                  "a.png"));
    ASSERT_TRUE(b.enterSubRoomNotify(room));
    ASSERT_TRUE(b.exitSubRoom(room, "stu"));
    // eventually waits until five events have arrived. The whole vector is then compared, so a
    // sixth or a missing event fails the check.
    EXPECT_TRUE(kvrtest::eventually([&] { return sinkA->eventCommands().size() >= 5; }));
    EXPECT_EQ(sinkA->eventCommands(),
              (std::vector<uint16_t>{code(Ev::UserEnterRoom), code(Ev::ChangedConferenceInfo), code(Ev::ClientData),
                                     code(Ev::DocumentData), code(Ev::UserExitRoom)}));
    EXPECT_TRUE(a.getConfInfo(room));

    // A portal poll record is answered by 898, which ends the wait and is dispatched as well.
    EXPECT_TRUE(
        a.sendEnqueteRegister("1\x01"
                              "2\x01"
                              "Yes or no?"));
    // The poll record's 898 reply is expected as the sixth and last event a recorded.
    EXPECT_TRUE(kvrtest::eventually([&] { return sinkA->eventCommands().size() >= 6; }));
    EXPECT_EQ(sinkA->eventCommands().back(), code(Ev::LLEventAlarm));

    // The server dropping the connection reaches the client's critical-error path.
    server.closeConnectionsOf("stu");
    // Nothing else drives the manual loop in this test, so each try runs its pending work before
    // checking sinkB for an error, for up to 2 s.
    EXPECT_TRUE(kvrtest::eventually(
        [&] {
            loop->runPending();
            return !sinkB->errors().empty();
        },
        2s));
    a.disconnectFromServer();
    b.disconnectFromServer();
}
