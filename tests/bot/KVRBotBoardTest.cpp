// kelvara-bot --draw: how the texts are read, and two bots drawing every kind on one board through the
// development server until their board reports agree with each other and with what was drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "KVRBotBoard.h"
#include "KVRBotOptions.h"
#include "control/KVRControlCommand.h"
#include "server/KVRDevTestClient.h"
#include "support/KVRChildProcess.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"

namespace {
using namespace std::chrono_literals;

TEST(KVRBotDrawAction, ReadsEachKindOrSaysWhatIsWrong) {
    struct Case {
        std::string text;
        std::string expect;  // time and describe(), or a part of the error
        bool ok;
    };
    // Every kind appears once with a valid text. The failures then take one rule each: unknown
    // kind, too few or too many arguments, non-numeric arguments, colour form, and the ranges for
    // width, pen points and bulk count.
    const std::vector<Case> cases = {
        {"0:line:200,50,100,150", "0 draw line 200,50,100,150", true},
        {"1.5:rectfill:1,2,3,4", "1500 draw rectfill 1,2,3,4", true},
        {"2:pen:10,10,25", "2000 draw pen 10,10,25", true},
        {"2:text:5,6,Hello, board", "2000 draw text 5,6,Hello, board", true},
        {"2:image:5,6,cap.png", "2000 draw image 5,6,cap.png", true},
        {"2:mark:5.5,6", "2000 draw mark 5.5,6", true},
        {"3:undo", "3000 draw undo", true},
        {"3:move:1,2,30.7,-12.9", "3000 draw move 1,2,30.7,-12.9", true},
        {"3:color:FF8000", "3000 draw color FF8000", true},
        {"3:width:7", "3000 draw width 7", true},
        {"1:bulk:10000", "1000 draw bulk 10000", true},
        {"x:line:1,2,3,4", "AT_SECONDS", false},
        {"1:spray:1,2", "knows no kind", false},
        {"1:line:1,2,3", "4 numbers", false},
        {"1:line:1,2,3,4,5", "too many", false},
        {"1:rect:1,2,a,4", "numbers", false},
        {"1:undo:now", "too many", false},
        {"1:text:5,6", "needs a text", false},
        {"1:color:12345G", "RRGGBB", false},
        {"1:width:9", "1 to 7", false},
        {"1:pen:1,1,0", "1 to 10000", false},
        {"1:bulk:0", "1 to 100000", false},
        {"1:bulk:2.5", "whole number", false},
        {"1:mark:1e9,2", "numbers", false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto a = KVRBotDrawAction::parse(c.text, error);
        // ASSERT ends the test at the first row whose success is wrong, and the message includes
        // the parser's error.
        ASSERT_EQ(a.has_value(), c.ok) << c.text << ": " << error;
        if (a)
            EXPECT_EQ(std::to_string(a->at.count()) + " " + a->describe(), c.expect);
        else
            EXPECT_NE(error.find(c.expect), std::string::npos) << c.text << ": " << error;
    }
    std::string error;
    // "--draw=1:redo" uses the "=" form; both texts end up in draws rather than actions.
    auto o = KVRBotOptions::parse({"--url", "u", "--draw", "0:undo", "--draw=1:redo"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->draws.size(), 2u);
}

using Child = kvrtest::ChildProcess;
using kvrtest::readFile;

// Parses the last non-empty line of a bot's output, skipping trailing newlines: in
// "log\n{...}\n\n" end points at the closing brace and start is just past the newline before it.
// Text that is empty or only newlines gives null JSON. A line that is not JSON gives a discarded
// value, because the parse runs with exceptions off, so callers check is_object().
nlohmann::json lastJson(const std::string& text) {
    auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    auto start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return nlohmann::json::parse(text.substr(start, end - start + 1), nullptr, false);
}

// The bots cache page images by sub-room and file name in the temporary folder, where a page of the same
// name left by another test would stand in for this server's: they get a folder of their own.
class BotBoard : public KVRDevServerRoom {
protected:
    // The base set-up runs first, then the folder is created before TMPDIR points at it, so the
    // bots started later inherit an existing folder of their own.
    void SetUp() override {
        KVRDevServerRoom::SetUp();
        std::filesystem::create_directories(path("tmp"));
        if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
        ::setenv("TMPDIR", path("tmp").c_str(), 1);
    }
    // TMPDIR is restored before the base tear-down; if it was unset before SetUp it is unset
    // again.
    void TearDown() override {
        if (oldTmp_)
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        KVRDevServerRoom::TearDown();
    }

private:
    std::optional<std::string> oldTmp_;
};

// Both bots wait for two users and run for 19 s, then print a JSON report as their last line. Each
// must exit with 0, report no failed action and report the same board as the other.
TEST_F(BotBoard, TwoBotsDrawEveryKindAndAgree) {
    // Records that carry the current second are 1.1 s apart within a bot and 1.5 s across bots, so no two
    // objects share an index however the bots' clocks start.
    const std::vector<std::string> lect = {"0:line:200,50,100,150",
                                           "0.3:clearall",
                                           "1.1:rect:10,10,60,40",
                                           "2.2:rectfill:100,10,150,40",
                                           "3.3:ellipse:10,100,60,140",
                                           "4.4:ellipsefill:100,100,150,140",
                                           "5.5:eraserrect:200,200,220,220",
                                           "6.6:image:300,100,cap.png",
                                           "7.7:mark:300,200",
                                           "8.8:pen:10,300,25",
                                           "8.9:highlighter:10,400,5",
                                           "9.0:eraser:10,500,3",
                                           "14.0:remove:120,120",
                                           "14.5:undo"};
    // stud1's undo and redo at 10.0 s and 10.4 s follow lect1's last stroke at 9.0 s. Its move at
    // 12.5 s falls between lect1's remove at 14.0 s and undo at 14.5 s. No line item appears in
    // the expected list after the clearall at 0.3 s.
    const std::vector<std::string> stud = {"10.0:undo", "10.4:redo", "11.0:text:300,10,Hello board",
                                           "12.5:move:20,20,30,-12"};
    auto args = [&](const std::string& uid, int role, const std::vector<std::string>& draws) {
        // Each bot gets its own launch URL for its user ID and role, then one "--draw" flag per
        // text, in order.
        std::vector<std::string> a = {KVR_BOT_EXE, "--url", url(uid, role), "--wait-users", "2", "--duration", "19"};
        for (const auto& d : draws) a.insert(a.end(), {"--draw", d});
        return a;
    };
    Child a(args("lect1", 1, lect), path("lect1.out"));
    Child b(args("stud1", 0, stud), path("stud1.out"));
    EXPECT_EQ(a.wait(60s), 0) << readFile(path("lect1.out"));
    EXPECT_EQ(b.wait(60s), 0) << readFile(path("stud1.out"));
    const auto ra = lastJson(readFile(path("lect1.out")));
    const auto rb = lastJson(readFile(path("stud1.out")));
    ASSERT_TRUE(ra.is_object() && rb.is_object()) << readFile(path("lect1.out")) << readFile(path("stud1.out"));
    EXPECT_EQ(ra["actions"]["failed"], 0) << readFile(path("lect1.out"));
    EXPECT_EQ(rb["actions"]["failed"], 0) << readFile(path("stud1.out"));
    // The whole board reports are compared, pages and items alike, so any item one bot lacks fails
    // here.
    EXPECT_EQ(ra["board"], rb["board"]);

    // What was drawn, in list order, without the indexes (they are the wall clock's).
    auto item = [](int mode, const char* owner, bool shown, std::vector<double> box, int points) {
        return nlohmann::json{{"mode", mode}, {"owner", owner}, {"shown", shown}, {"bbox", box}, {"points", points}};
    };
    // Boxes are x, y, width, height: "rect:10,10,60,40" becomes {10, 10, 50, 30} because 60 − 10 =
    // 50 and 40 − 10 = 30, and "eraserrect:200,200,220,220" becomes {200, 200, 20, 20}.
    const nlohmann::json expected = {
        item(5, "lect1", true, {10, 10, 50, 30}, 0),  // moved by stud1, moved back by lect1's undo
        item(7, "lect1", true, {100, 10, 50, 30}, 0),
        item(8, "lect1", true, {10, 100, 50, 40}, 0),
        item(9, "lect1", false, {100, 100, 50, 40}, 0),  // removed
        item(14, "lect1", true, {200, 200, 20, 20}, 0),
        item(1, "lect1", true, {300, 100, 16, 16}, 0),
        item(3, "lect1", true, {300, 200, 16, 16}, 0),
        item(11, "lect1", true, {10, 300, 120, 10}, 28),  // 25 points in three pieces sharing two, and the marker
        item(12, "lect1", true, {10, 400, 20, 10}, 6),
        item(13, "lect1", true, {10, 500, 10, 10}, 4),  // undone and redone by stud1
        item(18, "stud1", true, {300, 10, 200, 30}, 0),
        item(27, "stud1", false, {0, 0, 0, 0}, 0),  // the move record, undone
        item(26, "lect1", false, {0, 0, 0, 0}, 0),
    };
    // The list is a copy, so removing index changes nothing in ra; only that key goes, and the
    // order and all other fields are still compared.
    nlohmann::json list = ra["board"]["whiteboard_Page 001"];
    for (auto& o : list) o.erase("index");
    EXPECT_EQ(list, expected) << list.dump();
}

// A document page as the deployment stores it, registered in lecturer lect1's room before anyone enters.
void registerPage(KVRDevServer& server, const std::string& file, size_t bytes, const std::string& host = "127.0.0.1") {
    // The helper logs in, looks up lect1's room, writes a file of bytes copies of 'p' into that
    // room's Temp1 folder, enters the sub-room, and then adds the share with title slides.pdf and
    // page "Page 001". The byte count is what the bots later report as fetched.
    KVRDevTestClient helper(server.ports().main, 3000, host);
    ASSERT_TRUE(helper.login("helper", "helper"));
    auto r = helper.request(code(KVRControlRequest::GetLectureRoomInfo), std::string("lect1\x01"
                                                                                     "999\x01\x02"));
    ASSERT_TRUE(r && r->subCommand == 2);
    // Going through stoll checks that the reply is a number and writes it back as plain digits for
    // the folder name and the later requests; a non-numeric reply throws and the test errors.
    const std::string room = std::to_string(std::stoll(r->payloadText()));
    const auto folder = server.dataFolder() / "docfiles/sharedata" / room / "Temp1";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / file, std::ios::binary) << std::string(bytes, 'p');
    ASSERT_TRUE(helper.ok(code(KVRControlRequest::EnterSubRoom), room + "\x01helper\x01"
                                                                        "0\x01"
                                                                        "0\x01"
                                                                        "1\x02"));
    ASSERT_TRUE(
        helper.ok(code(KVRControlRequest::AddShareDocument), room + "\x01slides.pdf\x01Page 001\x01" + file + "\x02"));
}

// Show-content keeps everything after the first colon as the file name, so "2:a:b.png" gives
// "a:b.png". Add-document splits at the last colon, so the title "notes: week 2.pdf" keeps its own
// colons. Each bad list must make the whole parse fail: a bad or negative time, a missing or empty
// file name, or a missing or empty title.
TEST(KVRBotContentAction, ReadsTimesAndFileNames) {
    std::string error;
    auto o = KVRBotOptions::parse({"--url", "u", "--add-whiteboard", "1.5", "--show-content", "2:a:b.png",
                                   "--add-document", "3:notes: week 2.pdf:n1.png"},
                                  error);
    ASSERT_TRUE(o) << error;
    ASSERT_EQ(o->contents.size(), 3u);
    EXPECT_EQ(o->contents[0].at.count(), 1500);
    EXPECT_EQ(o->contents[1].describe(), "show-content a:b.png");
    EXPECT_EQ(o->contents[2].title, "notes: week 2.pdf");
    EXPECT_EQ(o->contents[2].fileName, "n1.png");
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--add-whiteboard", "x"},
                                                                 {"--add-whiteboard", "-1"},
                                                                 {"--show-content", "2"},
                                                                 {"--show-content", "2:"},
                                                                 {"--show-content", ":a.png"},
                                                                 {"--add-document", "2:a.png"},
                                                                 {"--add-document", "2::a.png"},
                                                                 {"--add-document", "2:a.pdf:"}}) {
        std::vector<std::string> args = {"--url", "u"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_FALSE(KVRBotOptions::parse(args, error)) << bad[1];
    }
}

TEST_F(BotBoard, StudentsFollowTheLecturersPagesButNotAStudentsShow) {
    // The page is registered before any bot starts, so it is already part of lect1's room when
    // they enter.
    registerPage(server, "slides_1.png", 4000);
    // The children fetch pages from the server's free port, not port 80.
    ::setenv("KELVARA_HTTP_BASE", ("http://127.0.0.1:" + std::to_string(server.ports().http)).c_str(), 1);
    auto args = [&](const std::string& uid, int role, std::vector<std::string> more) {
        // All three bots wait for three users and run for 12 s, so the follower stud1, which has
        // no actions, is there to see every change.
        std::vector<std::string> a = {KVR_BOT_EXE, "--url", url(uid, role), "--wait-users", "3", "--duration", "12"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    Child lect(
        args("lect1", 1, {"--add-whiteboard", "1", "--show-content", "3:slides_1.png", "--draw", "4:rect:10,10,60,40"}),
        path("lect1.out"));
    Child follower(args("stud1", 0, {}), path("stud1.out"));
    // stud2 shows the whiteboard page lect1 added at 1 s, three seconds after lect1 showed the
    // slides.
    Child other(args("stud2", 0, {"--show-content", "6:whiteboard_Page 002"}), path("stud2.out"));
    EXPECT_EQ(lect.wait(60s), 0) << readFile(path("lect1.out"));
    EXPECT_EQ(follower.wait(60s), 0) << readFile(path("stud1.out"));
    EXPECT_EQ(other.wait(60s), 0) << readFile(path("stud2.out"));
    ::unsetenv("KELVARA_HTTP_BASE");
    const auto rl = lastJson(readFile(path("lect1.out")));
    const auto rf = lastJson(readFile(path("stud1.out")));
    const auto ro = lastJson(readFile(path("stud2.out")));
    ASSERT_TRUE(rl.is_object() && rf.is_object() && ro.is_object());
    EXPECT_EQ(rl["actions"]["failed"], 0) << readFile(path("lect1.out"));
    EXPECT_EQ(ro["actions"]["failed"], 0) << readFile(path("stud2.out"));

    auto content = [](const char* title, const char* page, const char* file, const char* owner, bool active,
                      int fetched) {
        // shown always equals active in these rows; the copy for stud2 below sets both together.
        return nlohmann::json{{"title", title},   {"page", page},    {"file", file},      {"owner", owner},
                              {"active", active}, {"shown", active}, {"fetched", fetched}};
    };
    const nlohmann::json expected = {
        content("Whiteboard", "Page 001", "whiteboard_Page 001", "lect1", false, 0),
        content("slides.pdf", "Page 001", "slides_1.png", "helper", true, 4000),
        content("Whiteboard", "Page 002", "whiteboard_Page 002", "lect1", false, 0),
    };
    // The slides row shows fetched 4000, the byte count written by registerPage, and owner helper,
    // who added the share.
    EXPECT_EQ(rl["contents"], expected) << rl["contents"].dump();
    EXPECT_EQ(rf["contents"], expected) << rf["contents"].dump();
    // The lecturer's drawing landed on the page shown, for everyone.
    EXPECT_EQ(rf["board"]["slides_1.png"].size(), 1u) << rf["board"].dump();
    EXPECT_EQ(rf["board"], rl["board"]);
    // The student without document control showed a page to itself only.
    auto own = expected;
    // stud2's own show makes Page 002 the active, shown row in its report, and the slides row
    // becomes inactive for stud2 alone.
    own[1]["active"] = own[1]["shown"] = false;
    own[2]["active"] = own[2]["shown"] = true;
    EXPECT_EQ(ro["contents"], own) << ro["contents"].dump();
}

// The deployment's path: no development variable, the page address is the server's own on port 80.
TEST(BotContents, PagesComeFromPort80OfTheServerAddress) {
    KVRTempDir dir;
    auto options = kvrtest::serverOptionsIn(dir.path() / "data");
    // The last octet is 100 plus the process ID mod 100: process 4321 gets 127.0.0.121. Test
    // processes running side by side then bind port 80 on different addresses unless their IDs end
    // alike.
    options.host = "127.0.0." + std::to_string(100 + ::getpid() % 100);
    options.httpPort = 80;
    KVRDevServer server(options);
    std::string error;
    // When port 80 cannot be bound the test is skipped with the bind error, not failed.
    if (!server.start(&error)) GTEST_SKIP() << "port 80 of " << options.host << " cannot be bound here: " << error;
    registerPage(server, "slides_80.png", 3000, options.host);
    ::unsetenv("KELVARA_HTTP_BASE");
    std::string url = kvrtest::launchUrl(server.ports().main, server.ports().relay, "lect1", 1);
    url.replace(url.find("127.0.0.1"), 9, options.host);
    const std::string out = (dir.path() / "lect1.out").string();
    Child lect({KVR_BOT_EXE, "--url", url, "--duration", "3", "--show-content", "1:slides_80.png"}, out);
    EXPECT_EQ(lect.wait(60s), 0) << readFile(out);
    const auto report = lastJson(readFile(out));
    ASSERT_TRUE(report.is_object()) << readFile(out);
    EXPECT_EQ(report["actions"]["failed"], 0) << readFile(out);
    ASSERT_EQ(report["contents"].size(), 2u) << readFile(out);
    // The second entry is the registered page: fetched equals the 3000 bytes written, which shows
    // the bot reached the server's port 80 without the development variable.
    EXPECT_EQ(report["contents"][1]["fetched"], 3000);
    EXPECT_TRUE(report["contents"][1]["shown"]);
}

}  // namespace
