/*
 * Exercises the development server over raw control packets sent by KVRDevTestClient. The fixture
 * starts a fresh server for each test on a temporary data folder, and payloads are built from
 * fields joined by \x01 and ended by \x02. Replies and events share one connection and arrive in
 * order, so a test reads pending events with next() before its next request; otherwise request()
 * would return the event instead of the reply. The tests cover joining a room, session takeover,
 * dropped connections, hostile input, the server's reply switches, documents, portal records, poll
 * tallies, the executable and the outage options.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "KVRDevLog.h"
#include "KVRDevMainServer.h"
#include "KVRDevServer.h"
#include "control/KVRControlCommand.h"
#include "server/KVRDevTestClient.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"

using namespace std::chrono_literals;
using Req = KVRControlRequest;
using Ev = KVREventCommand;

namespace {
// F separates fields and E ends a record, matching kvrFields, which splits at \x01 and stops at
// the first \x02.
constexpr char F = '\x01', E = '\x02';

// Joins the fields with F and appends end. Example: rec({"a", "b"}) gives "a\x01b\x02", and
// rec({"7"}, F) gives "7\x01" for requests that end with a field separator. An empty list gives
// end alone.
std::string rec(std::initializer_list<std::string> fields, char end = E) {
    std::string out;
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out += F;
        out += f;
        first = false;
    }
    return out + end;
}

class DevServerTest : public ::testing::Test {
protected:
    // The log settings are cleared before the server starts, so a test's
    // KVRDevLogSettings::contains checks depend on no earlier test.
    void SetUp() override {
        KVRDevLogSettings::clear();
        KVRDevServerOptions o;
        o.dataFolder = data.str();
        server = std::make_unique<KVRDevServer>(o);
        ASSERT_TRUE(server->start());
    }
    uint16_t port() const { return server->ports().main; }

    // A client logged in and entered into the lecturer's room; returns the room number.
    int64_t join(KVRDevTestClient& c, const std::string& id, const std::string& lecturer = "lec") {
        // The login uses id + "-alias" as the alias. The room look-up sends the lecturer and
        // "999", and sub-command 2 counts as success.
        EXPECT_TRUE(c.login(id, id + "-alias"));
        auto r = c.request(code(Req::GetLectureRoomInfo), rec({lecturer, "999"}));
        EXPECT_TRUE(r && r->subCommand == 2);
        // std::stoll reads the leading digits and stops at the separator that follows the room
        // number.
        int64_t room = std::stoll(r->payloadText());
        // The enter request carries the room, the user id and the fields "0", "0", "1", as every
        // join in these tests does.
        EXPECT_TRUE(c.ok(code(Req::EnterSubRoom), rec({std::to_string(room), id, "0", "0", "1"})));
        return room;
    }

    KVRTempDir data;
    std::unique_ptr<KVRDevServer> server;
};
}  // namespace

// The join as the client runs it, and what the other member sees of it, in order.
TEST_F(DevServerTest, TwoClientsJoinOneRoomAndSeeEachOthersEvents) {
    KVRDevTestClient lec(port()), stu(port());
    ASSERT_TRUE(lec.ok(code(Req::GetServerTime), ""));
    ASSERT_TRUE(lec.login("lec", "Lecturer"));
    EXPECT_TRUE(lec.ok(code(Req::UpdateAlias), rec({"Lecturer"})));
    EXPECT_TRUE(lec.ok(code(Req::UpdateUserType), rec({"100"})));
    EXPECT_TRUE(lec.ok(code(Req::RegisterNetInfo), rec({"127.0.0.1", "7081", "127.0.0.1", "127.0.0.1", "7081"})));
    EXPECT_TRUE(lec.ok(code(Req::UpdateOwnInfo), std::string("Y\x01Y\x01Y\x01") + "127.0.0.1" + E));
    auto info = lec.request(code(Req::GetLectureRoomInfo), rec({"lec", "999"}));
    ASSERT_TRUE(info && info->subCommand == 2);
    // The room number is the payload up to the first E. It is kept as text because most requests
    // below take it as a field.
    const std::string room = info->payloadText().substr(0, info->payloadText().find(E));
    auto sub = lec.request(code(Req::GetSubRoomInfo), rec({room}));
    ASSERT_TRUE(sub && sub->subCommand == 2);
    // The sub-room record has 11 fields, and its second field is the owner, "lec".
    EXPECT_EQ(kvrFields(sub->payloadText()).size(), 11u);
    EXPECT_EQ(kvrFields(sub->payloadText())[1], "lec");
    // GetQuery carries SQL text, F, "1", E. A count of "0" shows that the lecturer is not yet in
    // the room before entering it.
    auto count = lec.request(code(Req::GetQuery),
                             "select count(curnrmusrinf_userid) from currentroomuserinfo where "
                             "curnrmusrinf_userid='lec' and curnrmusrinf_roomno=" +
                                 room + F + "1" + E);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->payloadText(), std::string("0") + E);
    // The last field, "2", is the limit behind the full-room check further down.
    EXPECT_TRUE(lec.ok(code(Req::UpdateSubRoomEx), rec({"999", room, "Physics", "lec", "lec", "lec", "2"})));
    EXPECT_TRUE(lec.ok(code(Req::EnterSubRoom), rec({room, "lec", "0", "0", "1"})));
    // GetConfInfo fails until someone publishes state; the message says the owner is expected to
    // publish the defaults.
    EXPECT_FALSE(lec.ok(code(Req::GetConfInfo), rec({room}, F)))
        << "no state yet: the owner is to publish the defaults";

    ASSERT_TRUE(stu.login("stu", "Student"));
    EXPECT_TRUE(stu.ok(code(Req::EnterSubRoom), rec({room, "stu", "0", "0", "1"})));
    // The lecturer reads the enter event before making any other request. Its payload is the user
    // id, F, the room, then E.
    auto entered = lec.next();
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->command, code(Ev::UserEnterRoom));
    EXPECT_EQ(entered->payloadText(), "stu" + std::string(1, F) + room + E);

    auto list = stu.request(code(Req::GetSubRoomUserListAll), rec({room, "0", "150"}, F));
    ASSERT_TRUE(list && list->subCommand == 2);
    std::string text = list->payloadText();
    // Two E's mean two user records: lec's first, then stu's with 17 fields.
    ASSERT_EQ(std::count(text.begin(), text.end(), E), 2);
    EXPECT_EQ(kvrFields(text)[0], "lec");
    EXPECT_EQ(kvrFields(text.substr(text.find(E) + 1))[0], "stu");
    EXPECT_EQ(kvrFields(text.substr(text.find(E) + 1)).size(), 17u);
    auto one = lec.request(code(Req::GetUserInfoWithNATInfo), rec({"stu"}, F));
    ASSERT_TRUE(one && one->subCommand == 2);
    // The third field of the NAT info reply is the alias given at login.
    EXPECT_EQ(kvrFields(one->payloadText())[2], "Student");

    // Room of two is full for a third.
    KVRDevTestClient third(port());
    ASSERT_TRUE(third.login("c3", "C"));
    // The refusal leaves its reason in the server log, which the next line checks.
    EXPECT_FALSE(third.ok(code(Req::EnterSubRoom), rec({room, "c3", "0", "0", "1"})));
    EXPECT_TRUE(KVRDevLogSettings::contains("the sub-room is full"));

    // The lecturer publishes the state, commands the room, one user, and announces a page.
    const std::string state = room + F + "lec" + F + "lec" + F + "lec" + F + "lec" + F + "2" + F + "2" + F +
                              "lec|0|lec|" + F + "|100|1|0|" + F + "lec|" + F + "lec|stu|" + F + "lec|" + F + "lec|" +
                              E;
    EXPECT_TRUE(lec.ok(code(Req::SetConfInfo), state));
    // A request with the room and an empty target reaches the whole room. A request with "-1" and
    // the target "stu" reaches that one user. In both, each part of the content ends with \x04.
    EXPECT_TRUE(lec.ok(code(Req::SendToClient), room + F + F + "1" + '\x04' + E));
    EXPECT_TRUE(lec.ok(code(Req::SendToClient), std::string("-1") + F + "stu" + F + "3" + '\x04' + "hi" + '\x04' + E));
    EXPECT_TRUE(lec.ok(code(Req::SendDocPacket), std::string("19") + F + "0" + F + "Doc" + F + "Page 1" + F + "a.png"));

    // The student receives the four events in the order the lecturer sent them: the state change,
    // two client data events and the document.
    auto s128 = stu.next(), s854a = stu.next(), s854b = stu.next(), s208 = stu.next();
    ASSERT_TRUE(s128 && s854a && s854b && s208);
    EXPECT_EQ(s128->command, code(Ev::ChangedConferenceInfo));
    auto alarm = kvrFields(s128->payloadText());
    // The alarm has 15 fields, led by the publisher, and each state field appears two places
    // later. For example, the room moves from index 0 to 2, and "lec|stu|" moves from 10 to 12.
    ASSERT_EQ(alarm.size(), 15u);
    EXPECT_EQ(alarm[0], "lec");  // the publisher leads
    EXPECT_EQ(alarm[2], room);
    EXPECT_EQ(alarm[3], "lec");
    EXPECT_EQ(alarm[12], "lec|stu|");
    EXPECT_EQ(s854a->command, code(Ev::ClientData));
    // The client data event starts with the sender, then repeats the request's target field, which
    // is empty here, and the content.
    EXPECT_EQ(s854a->payloadText(), "lec" + std::string(1, F) + F + "1\x04" + E);
    EXPECT_EQ(s854b->payloadText(), "lec" + std::string(1, F) + "stu" + F + "3\x04hi\x04" + E);
    EXPECT_EQ(s208->command, code(Ev::DocumentData));
    EXPECT_EQ(s208->payloadText(), std::string("19") + F + "0" + F + "Doc" + F + "Page 1" + F + "a.png");

    EXPECT_TRUE(stu.ok(code(Req::EnterSubRoomNotify), rec({room})));
    auto conf = stu.request(code(Req::GetConfInfo), rec({room}, F));
    ASSERT_TRUE(conf && conf->subCommand == 2);
    // The stored state read back has 12 fields, with the user list at index 9.
    EXPECT_EQ(kvrFields(conf->payloadText()).size(), 12u);
    EXPECT_EQ(kvrFields(conf->payloadText())[9], "lec|stu|");

    EXPECT_TRUE(stu.ok(code(Req::ExitSubRoom), rec({room, "stu"})));
    auto left = lec.next();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->command, code(Ev::UserExitRoom));
    EXPECT_EQ(left->payloadText(), "stu" + std::string(1, F) + room + E);
    // The lecturer's own actions never echo back as events.
    lec.setTimeout(200);
    EXPECT_FALSE(lec.next());
}

// Publishing the first state is allowed to the room's owner before entering, and refused to a
// logged-in user who is neither owner nor member.
TEST_F(DevServerTest, OwnerPublishesTheFirstStateBeforeEnteringAndStrangersCannot) {
    // The join asks for the state right after the room look-up; the owner then publishes the defaults
    // before it has entered the room.
    KVRDevTestClient lec(port()), other(port());
    ASSERT_TRUE(lec.login("lec", "Lecturer"));
    auto info = lec.request(code(Req::GetLectureRoomInfo), rec({"lec", "999"}));
    ASSERT_TRUE(info && info->subCommand == 2);
    const std::string room = info->payloadText().substr(0, info->payloadText().find(E));
    const std::string state = room + F + "lec" + F + "lec" + F + "lec" + F + "lec" + F + "0" + F + "0" + F + "lec|" +
                              F + "|100|1|0|" + F + "lec|" + F + "lec|" + F + "lec|" + F + "lec|" + E;
    ASSERT_TRUE(other.login("x", "X"));
    EXPECT_FALSE(other.ok(code(Req::SetConfInfo), state)) << "neither in the room nor its owner";
    EXPECT_TRUE(lec.ok(code(Req::SetConfInfo), state));
    auto conf = lec.request(code(Req::GetConfInfo), rec({room}, F));
    ASSERT_TRUE(conf && conf->subCommand == 2);
    EXPECT_EQ(kvrFields(conf->payloadText())[1], "lec");
}

// A second login with an id that is already logged in sends the first session
// UserLoggedInOtherSide and closes it. Room members then see that user leave.
TEST_F(DevServerTest, LoginElsewhereEndsTheFirstSessionAndALostConnectionLeavesTheRoom) {
    KVRDevTestClient a(port()), first(port());
    const int64_t room = join(a, "a");
    join(first, "b");
    // a reads b's enter event now, so the next event it reads is the exit caused by the takeover.
    ASSERT_EQ(a.next()->command, code(Ev::UserEnterRoom));

    KVRDevTestClient second(port());
    ASSERT_TRUE(second.login("b", "again"));
    auto kicked = first.next();
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->command, code(Ev::UserLoggedInOtherSide));
    EXPECT_TRUE(first.waitClosed());
    auto gone = a.next();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->command, code(Ev::UserExitRoom));

    // The new session re-enters, then its connection drops: the room sees it leave.
    ASSERT_TRUE(second.ok(code(Req::EnterSubRoom), rec({std::to_string(room), "b", "0", "0", "1"})));
    ASSERT_EQ(a.next()->command, code(Ev::UserEnterRoom));
    // closeConnectionsOf cuts the session from the server side, and the room sees a UserExitRoom
    // as if the user had left.
    server->closeConnectionsOf("b");
    EXPECT_TRUE(second.waitClosed());
    auto dropped = a.next();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->command, code(Ev::UserExitRoom));

    // A wrong password is refused.
    KVRDevTestClient impostor(port());
    // "a" first logged in with the default hash "h", so a different hash is refused.
    EXPECT_FALSE(impostor.login("a", "x", "other-hash"));
}

TEST_F(DevServerTest, HostileInputIsRefusedOrDroppedAndTheServerKeepsServing) {
    {
        // Requests before login, bad UTF-8, bad sub-command, unknown commands: refused, connection kept.
        KVRDevTestClient c(port());
        // Refused because the connection has not logged in yet.
        EXPECT_FALSE(c.ok(code(Req::GetSubRoomUserListAll), rec({"1", "0", "150"}, F)));
        // "\xff" is not valid UTF-8.
        EXPECT_FALSE(c.ok(code(Req::LoginWithRegister), rec({"u\xff", "h", "a", "a", "M"})));
        // Sent with sub-command 7 instead of 1, and no reply is read for it.
        c.send(code(Req::GetServerTime), "", 7);
        EXPECT_FALSE(c.ok(4242, "x"));
        EXPECT_TRUE(c.login("u", "U"));
        // Too few fields for EnterSubRoom, then a room that is not a number. Neither request
        // closes the connection.
        EXPECT_FALSE(c.ok(code(Req::EnterSubRoom), rec({"12"})));
        EXPECT_FALSE(c.ok(code(Req::EnterSubRoom), rec({"nan", "u", "0", "0", "1"})));
        EXPECT_FALSE(c.ok(code(Req::SetConfInfo), rec({"1", "a"})));
        EXPECT_FALSE(c.ok(code(Req::SendToClient), rec({"x"})));
        EXPECT_FALSE(c.ok(code(Req::SendDocPacket), "19"));
        // A successful AliveCheck at the end shows the connection kept serving after every
        // refusal.
        EXPECT_TRUE(c.ok(code(Req::AliveCheck), ""));
    }
    {
        KVRDevTestClient c(port());
        // The header announces a payload larger than the server accepts. The server closes the
        // connection and logs the announced size.
        std::vector<uint8_t> oversize = {9, 0, 1, 0, 0, 0, 0xff, 0xff};
        c.sendRaw(oversize);
        EXPECT_TRUE(c.waitClosed());
        EXPECT_TRUE(KVRDevLogSettings::contains("announced a payload of 65535 bytes"));
    }
    {
        KVRDevTestClient c(port());
        // The header promises more payload than arrives. Leaving the scope closes the socket, and
        // the server later logs the unfinished packet.
        c.sendRaw({97, 0, 1, 0, 0, 0, 20, 0, 'a', 'b'});  // header promises 20, two arrive, then close
    }
    {
        // Pseudo-random garbage: whatever it frames into is refused, then the stream ends.
        KVRDevLogSettings::setEcho(false);
        // A 500 ms time-out bounds each read while waiting for the server to end the stream.
        KVRDevTestClient c(port(), 500);
        std::vector<uint8_t> junk(20000);
        uint32_t x = 12345;
        // A fixed seed gives the same bytes on every run, so a failure can be reproduced.
        for (auto& b : junk) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
        c.sendRaw(junk);
        c.waitClosed();
        KVRDevLogSettings::setEcho(true);
    }
    // A fresh login after all the bad connections shows that the server still accepts work.
    KVRDevTestClient after(port());
    EXPECT_TRUE(after.login("later", "L"));
    EXPECT_TRUE(KVRDevLogSettings::contains("bytes of an unfinished packet"));
}

TEST_F(DevServerTest, FaultSwitchesDelayDropFailSplitMergeAndClose) {
    KVRDevTestClient c(port());
    ASSERT_TRUE(c.login("f", "F"));

    // Every reply is held back by 300 ms, so the round trip must take at least that long. The
    // delay is reset before the next step.
    server->setReplyDelay(300ms);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.ok(code(Req::AliveCheck), ""));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
    server->setReplyDelay(0ms);

    // A dropped GetServerTime reply makes request() return nothing after the 300 ms time-out. The
    // 3 s time-out and the replies are then restored.
    server->dropReplies(code(Req::GetServerTime));
    c.setTimeout(300);
    EXPECT_FALSE(c.request(code(Req::GetServerTime), ""));
    c.setTimeout(3000);
    server->dropReplies(code(Req::GetServerTime), false);
    EXPECT_TRUE(c.ok(code(Req::GetServerTime), ""));

    // A failed reply still arrives, but ok() is false because its sub-command is not success.
    server->failReplies(code(Req::UpdateAlias));
    EXPECT_FALSE(c.ok(code(Req::UpdateAlias), rec({"x"})));
    server->failReplies(code(Req::UpdateAlias), false);

    // Split: each packet comes one byte per write, and still frames whole.
    server->setSplitWrites(true);
    auto split = c.request(code(Req::GetServerTime), "");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->command, code(Req::GetServerTime));
    EXPECT_EQ(split->subCommand, 2);
    server->setSplitWrites(false);

    // Merge: the replies to two requests sent together arrive in one read.
    server->setMergePackets(true);
    // Both requests go out in one write. With merging on, the first read holds both replies. Its
    // size, two headers plus only the second payload, means the AliveCheck reply carries no
    // payload.
    auto both = KVRControlPacket::encode(code(Req::AliveCheck), 1, "");
    auto t = KVRControlPacket::encode(code(Req::GetServerTime), 1, "");
    both.insert(both.end(), t.begin(), t.end());
    c.sendRaw(both);
    auto p1 = c.next();
    size_t firstRead = c.lastReadSize();
    auto p2 = c.next();
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->command, code(Req::AliveCheck));
    EXPECT_EQ(p2->command, code(Req::GetServerTime));
    EXPECT_EQ(firstRead, KVRControlPacket::kHeaderSize * 2 + p2->payload.size());
    server->setMergePackets(false);

    // The server closes the connection as soon as it receives this command, so waitClosed() sees
    // the close rather than a reply.
    server->closeOnCommand(code(Req::EnterSubRoom));
    c.send(code(Req::EnterSubRoom), rec({"1", "f", "0", "0", "1"}));
    EXPECT_TRUE(c.waitClosed());
}

TEST_F(DevServerTest, DocumentsArePerRoomAndPortalRecordsAreStored) {
    KVRDevTestClient c(port());
    const std::string room = std::to_string(join(c, "lec"));
    EXPECT_TRUE(c.ok(code(Req::AddShareDocument), rec({room, "Whiteboard", "Page 1", "wb1.png"})));
    EXPECT_TRUE(c.ok(code(Req::AddShareDocument), rec({room, "Doc", "Page 1", "d1.png"})));
    EXPECT_TRUE(c.ok(code(Req::UpdateShareDocumentActive), rec({room, "d1.png", "1"})));
    // Activating a file that was never added is refused.
    EXPECT_FALSE(c.ok(code(Req::UpdateShareDocumentActive), rec({room, "nowhere.png", "1"})));
    auto n = c.request(code(Req::GetSharedDocumentListCount), rec({room}, F));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->payloadText(), "2");
    auto list = c.request(code(Req::GetSharedDocumentList), rec({room, "0", "10"}));
    ASSERT_TRUE(list);
    // Each document record holds the owner, title, page, file and active flag, and ends with F
    // then E. Only d1.png is active.
    EXPECT_EQ(list->payloadText(), std::string("lec\x01Whiteboard\x01Page 1\x01wb1.png\x01"
                                               "0\x01\x02") +
                                       "lec\x01"
                                       "Doc\x01Page 1\x01"
                                       "d1.png\x01"
                                       "1\x01\x02");
    // Whiteboard page 1, which no client registers, can be shown again: the document page is shown no more.
    EXPECT_TRUE(c.ok(code(Req::UpdateShareDocumentActive), rec({room, "whiteboard_Page 001", "1"})));
    list = c.request(code(Req::GetSharedDocumentList), rec({room, "0", "10"}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->payloadText().find("d1.png\x01"
                                       "1"),
              std::string::npos)
        << list->payloadText();
    EXPECT_TRUE(c.ok(code(Req::DeleteDocContentByTitle), rec({room, "Whiteboard"})));
    EXPECT_TRUE(c.ok(code(Req::DeleteDocContentByFilename), rec({room, "d1.png"})));
    // Deleting one document by title and the other by filename leaves a count of "0".
    EXPECT_EQ(c.request(code(Req::GetSharedDocumentListCount), rec({room}, F))->payloadText(), "0");

    // A field containing a tab is stored intact, as the portal log check below shows.
    const std::string event = room + F + "Out" + F + "lec" + F + "tab\there";
    EXPECT_TRUE(c.ok(code(Req::SendQuilloraLog), event + E));
    EXPECT_TRUE(c.ok(code(Req::SendQuilloraVOD), rec({room, "rec.mp4", "mp4", "", "1", "0", "1"})));
    // A poll record is answered by one 898 carrying the request number and a result.
    auto poll = c.request(code(Req::SendEnqueteRegister), rec({room, "2", "Yes or no?"}));
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->command, code(Ev::LLEventAlarm));
    EXPECT_EQ(poll->subCommand, 2);
    EXPECT_EQ(poll->payloadText(), "894\x01OK");
    c.setTimeout(200);
    // The 200 ms time-out bounds the check that no second packet follows the poll reply.
    EXPECT_FALSE(c.next()) << "no second reply to a poll record";
    c.setTimeout(3000);

    // The portal log lists the three records in the order they were sent, each with its command,
    // sender and fields.
    auto log = KVRDevMainServer::readPortalLog(data.path());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].command, code(Req::SendQuilloraLog));
    EXPECT_EQ(log[0].sender, "lec");
    EXPECT_EQ(log[0].fields, (std::vector<std::string>{room, "Out", "lec", "tab\there"}));
    EXPECT_EQ(log[1].fields[1], "rec.mp4");
    EXPECT_EQ(log[2].command, code(Req::SendEnqueteRegister));

    // The upload server reply is the loopback host and the server's log port. The view URL reply
    // is the host, the path and the HTTP port.
    auto upload = c.request(code(Req::GetLLEventUploadServer), rec({"1"}));
    ASSERT_TRUE(upload);
    EXPECT_EQ(kvrFields(upload->payloadText()),
              (std::vector<std::string>{"127.0.0.1", std::to_string(server->ports().log)}));
    auto view = c.request(code(Req::GetLLViewUrl), "");
    ASSERT_TRUE(view);
    EXPECT_EQ(kvrFields(view->payloadText()),
              (std::vector<std::string>{"127.0.0.1", "/portal/view.html", std::to_string(server->ports().http)}));
}

// The executable: one JSON line with the bound ports, serving until SIGTERM.
TEST(KVRDevServerExe, PrintsItsPortsAndStopsOnSigterm) {
    KVRTempDir dir;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child sends its stdout into the pipe and runs the server on port 0 with the temporary
    // data folder. It exits with 127 only if execl returns.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(KVR_SERVER_EXE, KVR_SERVER_EXE, "--main-port", "0", "--data", dir.str().c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent closed its write end first, so if the child exits without printing, fgets returns
    // null instead of blocking.
    FILE* f = ::fdopen(out[0], "r");
    char line[1024] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    std::string json = line;
    EXPECT_NE(json.find("\"data\":\"" + dir.str() + "\""), std::string::npos) << json;
    int mainPort = 0, relay = 0, file = 0, http = 0;
    // sscanf needs the keys in exactly this order and returns 4 only when all four ports were
    // read.
    ASSERT_EQ(std::sscanf(line, "{\"main\":%d,\"relay\":%d,\"file\":%d,\"http\":%d", &mainPort, &relay, &file, &http),
              4);
    EXPECT_TRUE(mainPort > 0 && relay > 0 && file > 0 && http > 0);
    {
        KVRDevTestClient c(static_cast<uint16_t>(mainPort));
        EXPECT_TRUE(c.ok(code(Req::AliveCheck), ""));
    }
    ::kill(pid, SIGTERM);
    // After SIGTERM the child must exit normally with status 0. Closing the stream comes last so
    // that reading never races the exit.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::fclose(f);
}

// Poll requests are answered by one 898 each; the answers are counted per sub-room from the latest
// registration and shown on both result pages; refusals and plain replies are fault switches.
TEST_F(DevServerTest, PollRequestsGetOnePortalEventAndAreTalliedPerSubRoom) {
    KVRDevTestClient lec(port()), stu(port());
    const std::string room = std::to_string(join(lec, "lec"));
    join(stu, "stu");
    ASSERT_TRUE(lec.next());  // stu entered
    // Returns the reply only when it is an LLEventAlarm, so a plain reply fails the caller's
    // check.
    auto portal = [](KVRDevTestClient& c, Req req, const std::string& record) {
        auto p = c.request(code(req), record);
        return p && p->command == code(Ev::LLEventAlarm) ? std::optional(*p) : std::nullopt;
    };
    auto page = [&](const char* name) { return kvrtest::readFile(data.path() / "portal" / name); };

    // Two polls are registered. The count that follows belongs to the latest one, "Yes or no?".
    ASSERT_TRUE(portal(lec, Req::SendEnqueteRegister, rec({room, "1", "Pick one"})));
    auto reg = portal(lec, Req::SendEnqueteRegister, rec({room, "2", "Yes or no?"}));
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->subCommand, 2);
    EXPECT_EQ(reg->payloadText(), "894\x01OK");
    // Four answers are each acknowledged with "895\x01OK", but only Y and N are counted, giving "Y
    // 1 N 1". The answers "3" and "<b>" are acknowledged and left out of the tally.
    for (const auto& [who, answer] : {std::pair{&stu, "Y"}, {&lec, "N"}, {&stu, "3"}, {&stu, "<b>"}}) {
        auto a = portal(*who, Req::SendEnqueteAnswer, rec({room, answer}));
        ASSERT_TRUE(a) << answer;
        EXPECT_EQ(a->payloadText(), "895\x01OK");
    }
    const std::string tally = "data-room=\"" + room + "\">Y 1 N 1</p>";
    EXPECT_NE(page("enquete_lecture.html").find(tally), std::string::npos) << page("enquete_lecture.html");
    EXPECT_NE(page("enquete_student.html").find(tally), std::string::npos);
    EXPECT_EQ(page("enquete_lecture.html").find("<b>"), std::string::npos) << "only listed answers reach the page";

    auto doc = portal(lec, Req::SendQuilloraDocLog, rec({room, "a.pdf"}));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->payloadText(), "896\x01OK");
    auto other = portal(lec, Req::PortalRequest897, rec({room, "x"}));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->payloadText(), "897\x01OK");

    // A refused registration still arrives as an 898, but with sub-command 1, the request number
    // and a non-empty second field. The earlier tally is unchanged.
    server->failReplies(code(Req::SendEnqueteRegister));
    auto refused = portal(lec, Req::SendEnqueteRegister, rec({room, "1", "Refused"}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->subCommand, 1);
    EXPECT_EQ(kvrFields(refused->payloadText())[0], "894");
    EXPECT_FALSE(kvrFields(refused->payloadText())[1].empty());
    EXPECT_NE(page("enquete_lecture.html").find(tally), std::string::npos) << "a refused poll starts no count";

    // With plain replies, the answer comes back under its own command with sub-command 2 and no
    // 898. The answer still counts, making "Y 1 N 2".
    server->faults().setPortalPlainReplies(true);
    auto plain = stu.request(code(Req::SendEnqueteAnswer), rec({room, "N"}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->command, code(Req::SendEnqueteAnswer));
    EXPECT_EQ(plain->subCommand, 2);
    stu.setTimeout(200);
    EXPECT_FALSE(stu.next()) << "no 898 with plain replies";
    EXPECT_NE(page("enquete_student.html").find("Y 1 N 2"), std::string::npos);
}

// The outage switches: every control connection cut once at the set time; a restart closes the port for its
// downtime and opens it again with the rooms kept.
TEST(KVRDevServerOutage, CutOnceAfterTheSetTimeThenRestartKeepingTheRooms) {
    std::string error;
    // The cut time is given in seconds and the downtime in milliseconds, so "1" becomes 1 s and
    // "300" becomes 300 ms. A negative --restart-after is refused.
    auto parsed = KVRDevServerOptions::parse({"--cut-connections-after", "1", "--restart-downtime", "300"}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->cutConnectionsAfter, std::optional<std::chrono::milliseconds>(1s));
    EXPECT_EQ(parsed->restartDowntime, 300ms);
    EXPECT_FALSE(KVRDevServerOptions::parse({"--restart-after", "-1"}, error));

    KVRTempDir data;
    parsed->dataFolder = data.str();
    KVRDevServer server(*parsed);
    ASSERT_TRUE(server.start());
    const uint16_t port = server.ports().main;
    // Logs in and looks up the lecturer's room, returning -1 if either step fails.
    auto roomOf = [&](KVRDevTestClient& c, const std::string& id) -> int64_t {
        if (!c.login(id, id)) return -1;
        auto r = c.request(code(Req::GetLectureRoomInfo), rec({"lec", "999"}));
        return r && r->subCommand == 2 ? std::stoll(r->payloadText()) : -1;
    };
    const auto start = std::chrono::steady_clock::now();
    KVRDevTestClient a(port), b(port);
    const int64_t room = roomOf(a, "a");
    ASSERT_GT(room, 0);
    ASSERT_EQ(roomOf(b, "b"), room);
    // Both connections are cut about one second after the server started, which the 900 ms lower
    // bound checks.
    EXPECT_TRUE(a.waitClosed());
    EXPECT_TRUE(b.waitClosed());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    KVRDevTestClient c(port);
    // A connection made after the cut is not cut again and finds the same room.
    ASSERT_EQ(roomOf(c, "a"), room);

    // restart closes the port at once, so restartsDone() is still 0. It is then polled every 20 ms
    // for up to about 2 s until the restart has finished.
    server.restart(300ms);
    EXPECT_TRUE(c.waitClosed());
    EXPECT_EQ(server.restartsDone(), 0);
    for (int i = 0; i < 100 && server.restartsDone() == 0; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(server.restartsDone(), 1);
    KVRDevTestClient d(port);
    EXPECT_EQ(roomOf(d, "b"), room) << "the same port, the same room";
}
