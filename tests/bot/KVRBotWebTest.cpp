// kelvara-bot --web and --web-scroll: how the texts are read, and an owner bot leading a follower bot
// through the development server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KVRBotOptions.h"
#include "support/KVRChildProcess.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVRReadFile.h"

namespace {
using namespace std::chrono_literals;

// Each case's options follow "--url u" and are parsed alone. On success, the first web action's
// time in milliseconds, a space, and its describe() must equal expect: "1.5:…" gives 1500,
// "2:0,3000" gives 2000. On failure, expect need only appear inside the error text. Only http and
// https addresses are accepted, a time that does not read fails as "AT:URL", and a scroll without
// a comma, with trailing letters or with a coordinate too large to read fails as "X,Y".
TEST(KVRBotWebAction, ReadsAddressesAndPositionsOrSaysWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::string expect;  // time and describe(), or a part of the error
        bool ok;
    } cases[] = {
        {{"--web", "1.5:http://127.0.0.1:8080/web/tall.html"}, "1500 web http://127.0.0.1:8080/web/tall.html", true},
        {{"--web-scroll", "2:0,3000"}, "2000 web-scroll 0,3000", true},
        {{"--web-scroll", "2:-5,7"}, "2000 web-scroll -5,7", true},
        {{"--web", "1:javascript:alert(1)"}, "not http(s)", false},
        {{"--web", "1:file:///etc/passwd"}, "not http(s)", false},
        {{"--web", "x:http://a"}, "AT:URL", false},
        {{"--web-scroll", "1:3000"}, "X,Y", false},
        {{"--web-scroll", "1:1,2x"}, "X,Y", false},
        {{"--web-scroll", "1:1,99999999999"}, "X,Y", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--url", "u"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string error;
        auto o = KVRBotOptions::parse(args, error);
        // ASSERT ends the test at the first wrong verdict, so the following EXPECT never reads
        // o->web on a failed parse. c.args[1] is the value after the option, present in every
        // case.
        ASSERT_EQ(o.has_value(), c.ok) << c.args[1] << ": " << error;
        if (o)
            EXPECT_EQ(std::to_string(o->web.at(0).at.count()) + " " + o->web.at(0).describe(), c.expect);
        else
            EXPECT_NE(error.find(c.expect), std::string::npos) << c.args[1] << ": " << error;
    }
}

// Parses the last line of a bot's output that is not empty, which the test treats as its JSON
// report. Text that is empty or only newlines gives a null json; a line that does not parse gives
// nlohmann's discarded value, because exceptions are off. Neither is an object, so the ASSERT
// below catches both.
nlohmann::json lastJson(const std::string& text) {
    auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    // Example: for "log\n{\"a\":1}\n\n", end lands on '}', rfind finds the newline after "log",
    // and start moves one past it to the '{'.
    auto start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return nlohmann::json::parse(text.substr(start, end - start + 1), nullptr, false);
}

class BotWeb : public KVRDevServerRoom {};

TEST_F(BotWeb, FollowerReportsTheOwnersPageAndScrollButNotAStudentsAttempt) {
    using kvrtest::readFile;
    // The page comes from the development server's own HTTP port, so the owner's address points
    // somewhere the follower can actually reach.
    const std::string page = "http://127.0.0.1:" + std::to_string(server.ports().http) + "/web/tall.html";
    auto args = [&](const std::string& uid, int role, std::vector<std::string> more) {
        std::vector<std::string> a = {KVR_BOT_EXE, "--url", url(uid, role), "--wait-users", "2", "--duration", "4"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    kvrtest::ChildProcess owner(
        args("lect1", 1, {"--web", "0.5:" + page, "--web-scroll", "1:0,1000", "--web-scroll", "1.5:0,3000"}),
        path("lect1.out"));
    // This address is the follower's own announcement. It is sent after the owner's, and it must
    // not replace the owner's page in the follower's report.
    kvrtest::ChildProcess follower(args("stud1", 0, {"--web", "2:http://127.0.0.1:1/elsewhere"}), path("stud1.out"));
    EXPECT_EQ(owner.wait(60s), 0) << readFile(path("lect1.out"));
    EXPECT_EQ(follower.wait(60s), 0) << readFile(path("stud1.out"));
    const auto ro = lastJson(readFile(path("lect1.out")));
    const auto rf = lastJson(readFile(path("stud1.out")));
    ASSERT_TRUE(ro.is_object() && rf.is_object()) << readFile(path("lect1.out")) << readFile(path("stud1.out"));
    EXPECT_EQ(ro["actions"]["failed"], 0) << readFile(path("lect1.out"));
    EXPECT_EQ(rf["web"]["url"], page) << readFile(path("stud1.out"));
    // 0,3000 is the owner's later scroll; the 0,1000 before it must have been superseded.
    EXPECT_EQ(rf["web"]["scroll"], nlohmann::json::array({0, 3000}));
    // The student is not the room's owner: its announcement is refused and reaches no one.
    EXPECT_EQ(rf["actions"]["failed"], 1);
    // The owner's report shows no page received from anyone, so the student's refused announcement
    // never reached it.
    EXPECT_TRUE(ro["web"]["url"].is_null());
}
}  // namespace
