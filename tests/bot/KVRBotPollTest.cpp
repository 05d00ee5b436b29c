// A seminar room of the development server with a lecturer and two student bots: a yes/no poll answered
// both ways, its results read back from the portal page, its end, a private message to one student, and
// the chat, closed to the students until the lecturer opens it, with exact texts and colours.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/KVRReportJson.h"
#include "support/KVRChildProcess.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"

namespace {
using namespace std::chrono_literals;
using Child = kvrtest::ChildProcess;
using kvrtest::readFile;

kvr::ReportJson lastReport(const std::string& text) {
    auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    auto start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return kvr::ReportJson::parse(text.substr(start, end - start + 1), nullptr, false);
}

class BotPollRoom : public KVRDevServerRoom {
protected:
    std::string out(int i) const { return path("poll" + std::to_string(i) + ".out"); }
    std::string seminar(const std::string& uid, int role) {
        std::string u = url(uid, role);
        u.replace(u.find("RoomType=1"), 10, "RoomType=9");
        return u;
    }
};
}  // namespace

// The student's first chat comes before the lecturer opens the chat and is refused; the later one, well
// after the switch (the students' action clocks start about a second after the lecturer's), arrives.
TEST_F(BotPollRoom, YesNoPollChatAndAMessageEachReachWhomTheyShould) {
    const std::string lectText = "h\xC3\xA9llo {x} \\ \xF0\x9F\x98\x80";
    const std::string studText = "caf\xC3\xA9 }{ \xF0\x9F\x98\x80";
    Child lect({KVR_BOT_EXE, "--url", seminar("lect1", 1), "--wait-users", "3", "--poll", "1:yesno:Tomorrow too?",
                "--message", "2:stud1:a\nb", "--publish", "3:chatonoff=1", "--chat-color", "4:c83c28", "--chat",
                "5:" + lectText, "--poll-results", "7", "--poll-end", "8"},
               out(0));
    ASSERT_TRUE(kvrtest::eventually([&] { return readFile(out(0)).find("step in-room ok") != std::string::npos; }, 20s))
        << readFile(out(0));
    Child stud1({KVR_BOT_EXE, "--url", seminar("stud1", 0), "--wait-users", "3", "--answer", "4:Y", "--chat",
                 "0.5:early", "--chat-color", "9:1e90ff", "--chat", "10:" + studText},
                out(1));
    Child stud2({KVR_BOT_EXE, "--url", seminar("stud2", 0), "--wait-users", "3", "--answer", "4:N"}, out(2));
    const std::string ended = "poll value " + std::to_string(0x9001);
    const auto chats = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("chat from"); at != std::string::npos; at = text.find("chat from", at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(kvrtest::eventually(
        [&] {
            for (int i = 0; i < 3; ++i)
                if (readFile(out(i)).find(ended) == std::string::npos || chats(readFile(out(i))) < 2) return false;
            return true;
        },
        40s))
        << readFile(out(0)) << readFile(out(1)) << readFile(out(2));
    for (Child* c : {&stud1, &stud2, &lect}) c->terminate();
    for (Child* c : {&stud1, &stud2, &lect}) c->wait(10s);

    auto lectReport = lastReport(readFile(out(0)));
    auto report1 = lastReport(readFile(out(1)));
    auto report2 = lastReport(readFile(out(2)));
    ASSERT_TRUE(lectReport.is_object() && report1.is_object() && report2.is_object())
        << readFile(out(0)) << readFile(out(1)) << readFile(out(2));
    EXPECT_EQ(lectReport["actions"], (kvr::ReportJson{{"ok", 7}, {"failed", 0}})) << readFile(out(0));
    EXPECT_EQ(report1["actions"], (kvr::ReportJson{{"ok", 3}, {"failed", 1}})) << readFile(out(1));
    EXPECT_NE(readFile(out(1)).find("action chat \"early\" failed"), std::string::npos) << readFile(out(1));
    EXPECT_EQ(lectReport["poll"]["results"], "Y 1 N 1") << lectReport.dump();
    for (const auto* r : {&lectReport, &report1, &report2}) EXPECT_EQ((*r)["poll"]["value"], 0x9001) << r->dump();
    EXPECT_EQ(report1["poll"]["answered"], true) << readFile(out(1));
    EXPECT_EQ(report2["poll"]["answered"], true) << readFile(out(2));

    const kvr::ReportJson chat = {{{"from", "lect1"}, {"text", lectText}, {"color", "#C83C28"}},
                                  {{"from", "stud1"}, {"text", studText}, {"color", "#1E90FF"}}};
    for (const auto* r : {&lectReport, &report1, &report2}) EXPECT_EQ((*r)["chat"], chat) << r->dump();

    const kvr::ReportJson message = {{{"from", "lect1"}, {"text", "a\r\nb"}}};
    EXPECT_EQ(report1["messages"], message) << report1.dump();
    EXPECT_EQ(report2["messages"], kvr::ReportJson::array());
    EXPECT_EQ(lectReport["messages"], kvr::ReportJson::array());
}
