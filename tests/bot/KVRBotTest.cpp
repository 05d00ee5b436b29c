// kelvara-bot: its command line, and three bots as child processes in one room of the development server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KVRBotOptions.h"
#include "KVRDevServer.h"
#include "app/KVRReportJson.h"
#include "support/KVRTestLaunch.h"
#include "support/KVRChildProcess.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"

namespace {

using namespace std::chrono_literals;

struct OptionCase {
    std::vector<std::string> args;
    bool ok;
    std::string errorPart;
};

TEST(BotOptions, Table) {
    const std::vector<OptionCase> cases = {
        {{"--url", "kelvara://x?UpdaterKey="}, true, ""},
        {{"--url=kelvara://x?UpdaterKey=", "--duration", "2.5", "--log", "/tmp/b.log"}, true, ""},
        {{}, false, "--url is required"},
        {{"--url"}, false, "needs LAUNCH_URL"},
        {{"--url", "u", "--duration", "-1"}, false, "number of seconds"},
        {{"--url", "u", "--duration", "5x"}, false, "number of seconds"},
        {{"--url", "u", "--no-such-option"}, false, "unknown option"},
        {{"--url", "u", "--poll", "1:yesno:Q?", "--poll-results", "2", "--poll-end", "3", "--answer", "1:5"}, true, ""},
        {{"--url", "u", "--poll", "1:maybe:Q?"}, false, "yesno|choice"},
        {{"--url", "u", "--poll", "1:yesno:"}, false, "yesno|choice"},
        {{"--url", "u", "--answer", "1:6"}, false, "Y|N|1-5"},
        {{"--url", "u", "--poll-end", "soon"}, false, "AT_SECONDS"},
        {{"--url", "u", "--message", "1:bob:a:b"}, true, ""},
        {{"--url", "u", "--message", "1:bob:"}, false, "empty or longer"},
        {{"--url", "u", "--message", "1:" + std::string(2001, 'x')}, false, "AT:USER:TEXT"},
        {{"--url", "u", "--share-file", "1:/tmp/a:b.pdf", "--fetch-shared", "2:a.pdf:/tmp/x:y"}, true, ""},
        {{"--url", "u", "--share-file", "1:"}, false, "needs a path"},
        {{"--url", "u", "--share-file", "/tmp/a.pdf"}, false, "AT_SECONDS:PATH"},
        {{"--url", "u", "--fetch-shared", "1:a.pdf"}, false, "AT_SECONDS:NAME:DEST"},
        {{"--url", "u", "--fetch-shared", "1::/tmp/x"}, false, "needs a file name"},
        {{"--url", "u", "--push-talk", "1:0.5"}, true, ""},
        {{"--url", "u", "--push-talk", "1"}, false, "HOLD"},
        {{"--url", "u", "--push-talk", "1:0"}, false, "HOLD"},
        {{"--url", "u", "--push-talk", "1:-2"}, false, "HOLD"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto o = KVRBotOptions::parse(c.args, error);
        EXPECT_EQ(o.has_value(), c.ok) << ::testing::PrintToString(c.args) << " " << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        }
    }
    std::string error;
    auto o = KVRBotOptions::parse({"--url", "u", "--duration", "2.5"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->duration, std::chrono::milliseconds(2500));
    // Every entry appears in the usage text.
    for (const auto& e : KVRBotOptions::table()) EXPECT_NE(KVRBotOptions::usage().find(e.name), std::string::npos);
}

using Child = kvrtest::ChildProcess;
using kvrtest::readFile;

std::string lastLine(const std::string& text) {
    auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    auto start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class BotRoom : public KVRDevServerRoom {
protected:
    std::string out(int i) const { return path("bot" + std::to_string(i) + ".out"); }
};

TEST_F(BotRoom, ThreeBotsEachReportTheOtherTwo) {
    const std::vector<std::string> ids = {"lect1", "stud1", "stud2"};
    std::vector<std::unique_ptr<Child>> bots;
    for (size_t i = 0; i < ids.size(); ++i)
        bots.push_back(std::make_unique<Child>(
            std::vector<std::string>{KVR_BOT_EXE, "--url", url(ids[i], i == 0 ? 1 : 0), "--log",
                                     (dir.path() / ("bot" + std::to_string(i) + ".log")).string()},
            out(static_cast<int>(i))));

    // Every bot has seen all three in the room, then all leave in order.
    auto allSeeThree = [&] {
        for (size_t i = 0; i < ids.size(); ++i) {
            auto text = readFile(out(static_cast<int>(i)));
            bool seen = false;
            std::istringstream lines(text);
            for (std::string l; std::getline(lines, l);)
                if (l.find("users ") != std::string::npos && l.find("lect1") != std::string::npos &&
                    l.find("stud1") != std::string::npos && l.find("stud2") != std::string::npos)
                    seen = true;
            if (!seen) return false;
        }
        return true;
    };
    ASSERT_TRUE(kvrtest::eventually(allSeeThree, 20s)) << readFile(out(0)) << readFile(out(1)) << readFile(out(2));

    for (auto& b : bots) b->terminate();
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(bots[i]->wait(10s), 0) << readFile(out(static_cast<int>(i)));
        auto json = lastLine(readFile(out(static_cast<int>(i))));
        EXPECT_EQ(json.rfind("{\"user\":\"" + ids[i] + "\"", 0), 0u) << json;
        EXPECT_NE(json.find("\"joined\":true"), std::string::npos) << json;
        // The final user list depends on who left first (all three leave at once); the room lines the bot
        // printed while all were in name every one of them (checked above), and the report names the bot.
        EXPECT_NE(json.find("\"users\":["), std::string::npos) << json;
    }
}

// Two bots chat through the development relay: each shows both messages, its own and the other's, with
// exact texts and colours, in the order they were sent (well apart, as the two action clocks start at
// different moments).
TEST_F(BotRoom, BotsChatThroughTheRelay) {
    const std::string first = "h\xC3\xA9llo {x} \\ \xF0\x9F\x98\x80";
    const std::string second = "a:b";
    Child lect({KVR_BOT_EXE, "--url", url("lect1", 1), "--wait-users", "2", "--chat", "0.5:" + first}, out(0));
    Child stud({KVR_BOT_EXE, "--url", url("stud1", 0), "--wait-users", "2", "--chat", "3:" + second}, out(1));
    auto count = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("chat from"); at != std::string::npos; at = text.find("chat from", at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(kvrtest::eventually([&] { return count(readFile(out(0))) >= 2 && count(readFile(out(1))) >= 2; }, 20s))
        << readFile(out(0)) << readFile(out(1));
    lect.terminate();
    stud.terminate();
    const kvr::ReportJson expected = {{{"from", "lect1"}, {"text", first}, {"color", "#000000"}},
                                      {{"from", "stud1"}, {"text", second}, {"color", "#000000"}}};
    for (int i : {0, 1}) {
        EXPECT_EQ(i == 0 ? lect.wait(10s) : stud.wait(10s), 0) << readFile(out(i));
        auto report = kvr::ReportJson::parse(lastLine(readFile(out(i))), nullptr, false);
        ASSERT_TRUE(report.is_object()) << readFile(out(i));
        EXPECT_EQ(report["chat"], expected) << report.dump();
        EXPECT_EQ(report["actions"]["ok"], 1) << report.dump();
    }
}

// In a seminar room a student may not chat until the lecturer turns the chat on, whoever enters first:
// with the student first, the room has no lecturer and no state yet when the student's permission is
// first asked. The two action clocks do not start together: the student learns of the lecturer's entry
// only after the events of the lecturer's join ahead of it (one per tick), about a second after the
// lecturer's clock started, so the times leave several seconds between the refused try, the switch and
// the accepted one.
class SeminarChat : public BotRoom {
protected:
    void chatOpensWithTheChatSwitch(bool studentFirst);
};

void SeminarChat::chatOpensWithTheChatSwitch(bool studentFirst) {
    auto seminar = [&](const std::string& uid, int role) {
        std::string u = url(uid, role);
        u.replace(u.find("RoomType=1"), 10, "RoomType=9");
        return u;
    };
    {
        const int s = 0, l = 1;
        const std::vector<std::string> lectArgs = {KVR_BOT_EXE, "--url",     seminar("lect1", 1), "--wait-users",
                                                   "2",         "--publish", "4:chatonoff=1"};
        const std::vector<std::string> studArgs = {
            KVR_BOT_EXE, "--url", seminar("stud1", 0), "--wait-users", "2", "--chat", "0.5:early", "--chat", "8:late"};
        auto inRoom = [&](int i) { return readFile(out(i)).find("step in-room ok") != std::string::npos; };
        std::unique_ptr<Child> first =
            std::make_unique<Child>(studentFirst ? studArgs : lectArgs, out(studentFirst ? s : l));
        ASSERT_TRUE(kvrtest::eventually([&] { return inRoom(studentFirst ? s : l); }, 20s))
            << readFile(out(studentFirst ? s : l));
        std::unique_ptr<Child> second =
            std::make_unique<Child>(studentFirst ? lectArgs : studArgs, out(studentFirst ? l : s));
        Child& stud = studentFirst ? *first : *second;
        Child& lect = studentFirst ? *second : *first;
        ASSERT_TRUE(kvrtest::eventually(
            [&] { return readFile(out(s)).find("action chat \"late\"") != std::string::npos; }, 30s))
            << readFile(out(l)) << readFile(out(s));
        ASSERT_TRUE(
            kvrtest::eventually([&] { return readFile(out(l)).find("chat from stud1") != std::string::npos; }, 10s))
            << readFile(out(l)) << readFile(out(s));
        stud.terminate();
        stud.wait(10s);
        lect.terminate();
        lect.wait(10s);
        auto studReport = kvr::ReportJson::parse(lastLine(readFile(out(s))), nullptr, false);
        auto lectReport = kvr::ReportJson::parse(lastLine(readFile(out(l))), nullptr, false);
        ASSERT_TRUE(studReport.is_object() && lectReport.is_object()) << readFile(out(l)) << readFile(out(s));
        EXPECT_EQ(studReport["actions"], (kvr::ReportJson{{"ok", 1}, {"failed", 1}})) << readFile(out(s));
        EXPECT_NE(readFile(out(s)).find("action chat \"early\" failed"), std::string::npos) << readFile(out(s));
        const kvr::ReportJson late = {{{"from", "stud1"}, {"text", "late"}, {"color", "#000000"}}};
        EXPECT_EQ(lectReport["chat"], late) << lectReport.dump();
        EXPECT_EQ(studReport["chat"], late) << studReport.dump();
    }
}

TEST_F(SeminarChat, StudentFirst) { chatOpensWithTheChatSwitch(true); }
TEST_F(SeminarChat, LecturerFirst) { chatOpensWithTheChatSwitch(false); }

// The bot rides out a cut connection with the client's own reconnect and is back in the room.
TEST_F(BotRoom, ACutConnectionIsRestoredAndTheBotStays) {
    Child bot({KVR_BOT_EXE, "--url", url("stud9", 0)}, out(9));
    ASSERT_TRUE(kvrtest::eventually([&] { return readFile(out(9)).find("step in-room ok") != std::string::npos; }, 20s))
        << readFile(out(9));
    server.closeConnectionsOf("stud9");
    ASSERT_TRUE(kvrtest::eventually(
        [&] { return readFile(out(9)).find("kelvara-bot: reconnected") != std::string::npos; }, 20s))
        << readFile(out(9));
    EXPECT_NE(readFile(out(9)).find("connection lost; reconnecting (attempt 1)"), std::string::npos);
    EXPECT_EQ(readFile(out(9)).find("kelvara critical"), std::string::npos) << readFile(out(9));
    bot.terminate();
    ASSERT_EQ(bot.wait(10s), 0) << readFile(out(9));
    const auto report = kvr::ReportJson::parse(lastLine(readFile(out(9))), nullptr, false);
    ASSERT_TRUE(report.is_object()) << readFile(out(9));
    EXPECT_EQ(report["reconnects"], 1);
}

// The report lists the client commands the bot received, the last hundred, as [command, sender, data].
TEST_F(BotRoom, ReportKeepsTheLastHundredClientCommandsReceived) {
    Child lecturer({KVR_BOT_EXE, "--url", url("lect1", 1)}, out(0));
    std::vector<std::string> args = {KVR_BOT_EXE, "--url", url("stud1", 0), "--wait-users", "2"};
    const int sent = 105;
    for (int i = 0; i < sent; ++i) args.insert(args.end(), {"--command", "0:18:" + std::to_string(i)});
    Child student(args, out(1));
    auto countOk = [&] {
        size_t n = 0;
        for (size_t at = 0; (at = readFile(out(1)).find("action command 18", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // Each send is answered after the server forwarded it; the lecturer reads its stream in order before
    // its own leave is answered, so once all are sent the lecturer's report has them all.
    ASSERT_TRUE(kvrtest::eventually([&] { return countOk() == static_cast<size_t>(sent); }, 20s)) << readFile(out(1));
    EXPECT_EQ(readFile(out(1)).find("failed"), std::string::npos) << readFile(out(1));
    lecturer.terminate();
    ASSERT_EQ(lecturer.wait(10s), 0) << readFile(out(0));
    student.terminate();
    student.wait(10s);

    auto report = kvr::ReportJson::parse(lastLine(readFile(out(0))));
    const auto& commands = report.at("clientCommands");
    ASSERT_EQ(commands.size(), 100u) << report.dump();
    EXPECT_EQ(commands.front(), kvr::ReportJson::array({18, "stud1", "5"}));
    EXPECT_EQ(commands.back(), kvr::ReportJson::array({18, "stud1", "104"}));
}

// In a conference room of more than 8 users a student's held key is announced to the room as 18 "1" then
// "0"; the lecturer's key has no effect and announces nothing.
TEST_F(BotRoom, PushToTalkIsAnnouncedOnlyWhereItHasAnEffect) {
    Child lect({KVR_BOT_EXE, "--url", url("lect1", 1), "--wait-users", "2", "--push-talk", "0.2:0.3"}, out(0));
    Child stud({KVR_BOT_EXE, "--url", url("stud1", 0), "--wait-users", "2", "--push-talk", "0.5:0.5"}, out(1));
    auto done = [&](int i) { return readFile(out(i)).find("action push-to-talk up") != std::string::npos; };
    ASSERT_TRUE(kvrtest::eventually([&] { return done(0) && done(1); }, 20s)) << readFile(out(0)) << readFile(out(1));
    // The student's "0" was confirmed after the server forwarded it, so the lecturer has read it before
    // its own leave is answered.
    lect.terminate();
    ASSERT_EQ(lect.wait(10s), 0) << readFile(out(0));
    stud.terminate();
    stud.wait(10s);
    auto lectReport = kvr::ReportJson::parse(lastLine(readFile(out(0))), nullptr, false);
    auto studReport = kvr::ReportJson::parse(lastLine(readFile(out(1))), nullptr, false);
    ASSERT_TRUE(lectReport.is_object() && studReport.is_object()) << readFile(out(0)) << readFile(out(1));
    const kvr::ReportJson announced = {{18, "stud1", "1"}, {18, "stud1", "0"}};
    EXPECT_EQ(lectReport["clientCommands"], announced) << lectReport.dump();
    EXPECT_EQ(studReport["clientCommands"], kvr::ReportJson::array()) << studReport.dump();
    EXPECT_EQ(studReport["actions"], (kvr::ReportJson{{"ok", 2}, {"failed", 0}})) << studReport.dump();
    EXPECT_EQ(lectReport["actions"], (kvr::ReportJson{{"ok", 0}, {"failed", 2}})) << lectReport.dump();
    EXPECT_NE(readFile(out(0)).find("push-to-talk has no effect here"), std::string::npos) << readFile(out(0));
    EXPECT_NE(readFile(out(1)).find("push-to-talk IDS_CTL_DOWN_TALK_ON"), std::string::npos) << readFile(out(1));
}

TEST_F(BotRoom, RefusedLoginFailsTheJoin) {
    server.failReplies(9);
    Child bot({KVR_BOT_EXE, "--url", url("stud8", 0)}, out(8));
    EXPECT_EQ(bot.wait(40s), 1) << readFile(out(8));
    auto json = lastLine(readFile(out(8)));
    EXPECT_NE(json.find("\"failure\":\"login\""), std::string::npos) << json;
}

}  // namespace
