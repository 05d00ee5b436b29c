// The shared web area's logic: addresses, the portal's form, the scroll replay and who announces what.
#include <gtest/gtest.h>

#include <thread>

#include "app/KVRConfig.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "web/KVRPortalPage.h"
#include "web/KVRPortalPageOpener.h"
#include "web/KVRWebSnapshot.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "web/KVRWebAddress.h"
#include "web/KVRWebTargetPolicy.h"
#include "web/KVRWebScrollRestore.h"
#include "web/KVRWebShareController.h"

using namespace std::chrono_literals;

TEST(KVRWebAddress, TypedAddressIsPrefixedUnlessItStartsWithLowercaseHttp) {
    const struct {
        const char* typed;
        std::optional<std::string> opened;
    } cases[] = {
        {"example.org", "http://example.org"}, {"https://a", "https://a"}, {"http://a/b?c#d", "http://a/b?c#d"},
        {"HTTP://a", "http://HTTP://a"},       {"htt", "http://htt"},      {"", std::nullopt},
    };
    // The typed text is streamed into each failure message so the failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(KVRWebAddress::normalizeTyped(c.typed), c.opened) << c.typed;
}

TEST(KVRWebAddress, OnlyWebSchemesWithAHostMayBeOpened) {
    const struct {
        std::string address;
        bool ok;
    } cases[] = {
        {"http://example.org/", true},
        {"https://a", true},
        {"HTTPS://A/x", true},
        {"http://127.0.0.1:8080/web/tall.html#mid", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"qrc:/images/icon.png", false},
        {"about:blank", false},
        {"ftp://example.org/", false},
        {"example.org", false},
        {"http:/a", false},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"http://a/\nb", false},
        {"", false},
        {"http://" + std::string(KVRWebAddress::kMaxLength, 'a'), false},
    };
    for (const auto& c : cases) {
        // checkShareable returns a result that either holds a value or carries a reason.
        const auto r = KVRWebAddress::checkShareable(c.address);
        // Only the first 40 characters are printed, because one case is longer than kMaxLength.
        EXPECT_EQ(r.has_value(), c.ok) << c.address.substr(0, 40);
        // Every refusal must come with a non-empty reason.
        if (!c.ok) {
            EXPECT_FALSE(r.reason().empty());
        }
    }
}

TEST(KVRPortalPage, ReplyGivesHostPortPathOrNothing) {
    const struct {
        std::string payload;
        std::optional<std::string> address;
    } cases[] = {
        {"lms.example\x01/ll/view.asp\x01"
         "8080",
         "http://lms.example:8080/ll/view.asp"},
        {"h\x01/p\x01"
         "80\x02more\x01pieces",
         "http://h:80/p"},
        {"h\x01/p", std::nullopt},
        {"", std::nullopt},
        {"\x01/p\x01"
         "80",
         std::nullopt},
        {"h\x01/p\x01"
         "0",
         std::nullopt},
        {"h\x01/p\x01"
         "65536",
         std::nullopt},
        {"h\x01/p\x01"
         "8x",
         std::nullopt},
    };
    // addressFromReply returns a result type, and optional() turns it into a std::optional for the
    // comparison.
    for (const auto& c : cases) EXPECT_EQ(KVRPortalPage::addressFromReply(c.payload).optional(), c.address);
    // Kind numbers outside 0 to 2, here 3 and -1, map to no kind.
    EXPECT_FALSE(KVRPortalPage::kindFromNumber(3));
    EXPECT_FALSE(KVRPortalPage::kindFromNumber(-1));
    // Kind 0 maps to the learning-status title key and kind 2 to the poll-result key.
    EXPECT_STREQ(KVRPortalPage::titleKey(*KVRPortalPage::kindFromNumber(0)), "IDS_LEARNING_STATUS");
    EXPECT_STREQ(KVRPortalPage::titleKey(*KVRPortalPage::kindFromNumber(2)), "IDS_POLL_RESULT");
}

// Name is written bare while every other value is wrapped in single quotes. No value is encoded,
// so "kim a&b" is copied as is, '&' included. Language is '1042' in both cases.
TEST(KVRPortalPage, FormBodyHasTheParametersUnencodedInOrder) {
    KVRConfig config;
    // Config data is key:value pairs separated by " /". UID feeds Name, NTP IsTeacher, TIK and TID
    // the two teacher fields, RNM RoomName, MAX Maxuser, SIK IDKey, CIK CourseIDKey, and ROT and
    // RCT the open and close times.
    config.setData("UID:kim a&b /NTP:1 /TIK:t1 /TID:teacher /RNM:Room 7 /MAX:30 /SIK:s9 /CIK:c3 /ROT:0900 /RCT:1000");
    EXPECT_EQ(KVRPortalPage::formBody(config),
              "Name=kim a&b&IsTeacher=1&TeacherIDkey='t1'&TeacherID='teacher'&RoomName='Room 7'&Maxuser='30'&"
              "Language='1042'&IDKey='s9'&CourseIDKey='c3'&RoomOpenTime='0900'&RoomCloseTime='1000'");
    // With no config data, IsTeacher and Maxuser fall back to 0 and every other field is empty.
    KVRConfig empty;
    EXPECT_EQ(KVRPortalPage::formBody(empty),
              "Name=&IsTeacher=0&TeacherIDkey=''&TeacherID=''&RoomName=''&Maxuser='0'&Language='1042'&IDKey=''&"
              "CourseIDKey=''&RoomOpenTime=''&RoomCloseTime=''");
}

namespace {
// Wires the controller to a manual run loop and to lambdas that record its calls. The first group
// is the sending side: the owner check, announce and scroll send. The second group is the viewing
// side: open, show and apply a scroll.
struct Rig {
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    // The owner lambda reads this field on each call, so a test may flip it between calls.
    bool owner = true;
    std::vector<std::string> announced, shown, opened;
    std::vector<std::pair<int, int>> sent, applied;
    KVRWebShareController controller{
        loop,
        {[this] { return owner; },
         [this](const std::string& a) {
             announced.push_back(a);
             // Announcing always reports success here.
             return true;
         },
         [this](int x, int y) { sent.emplace_back(x, y); }},
        {[this](const std::string& a) { opened.push_back(a); }, [this](const std::string& a) { shown.push_back(a); },
         [this](int x, int y) { applied.emplace_back(x, y); }}};
};
}  // namespace

// For bursts of 30 and of 100 remote positions, only the newest 30 are kept. The replay ticks
// every 100 ms: nothing is applied at 99 ms, one position at 100 ms, and the remaining 29 within
// 2900 ms more. For a burst of 100 the applied y values run from (100-30+0)*10 = 700 to 990. A
// further second adds nothing, and largestBacklog keeps the peak of 30.
TEST(KVRWebScrollQueue, ReplaysOnePerTickInOrderKeepingTheNewestThirty) {
    for (int burst : {30, 100}) {
        Rig rig;
        rig.controller.startConference("");
        // Remote positions are pushed from another thread. Joining it before checking guarantees
        // that all of them were queued.
        std::thread relay([&] {
            for (int i = 0; i < burst; ++i) rig.controller.scrollToByRemote(0, i * 10);
        });
        relay.join();
        EXPECT_EQ(rig.controller.scrollQueue().size(), 30u);
        rig.loop->advance(99ms);
        EXPECT_TRUE(rig.applied.empty());
        rig.loop->advance(1ms);
        ASSERT_EQ(rig.applied.size(), 1u);
        rig.loop->advance(2900ms);
        ASSERT_EQ(rig.applied.size(), 30u) << burst;
        for (int i = 0; i < 30; ++i) EXPECT_EQ(rig.applied[i].second, (burst - 30 + i) * 10);
        rig.loop->advance(1000ms);
        EXPECT_EQ(rig.applied.size(), 30u);
        EXPECT_EQ(rig.controller.scrollQueue().largestBacklog(), 30u);
    }
}

// A load of the page that is already current, including a change of fragment only ("#mid"), is
// neither shown nor announced. Going back to A after B counts as a new page. The file: address is
// shown but not announced, yet lastSendUrl still becomes that address.
TEST(KVRWebShareController, OwnerAnnouncesEachNewPageOnceAndOnlyWebPages) {
    Rig rig;
    for (const char* a : {"http://h/A", "http://h/A", "http://h/A#mid", "http://h/B", "http://h/A", "file:///x"})
        rig.controller.pageLoaded(a);
    EXPECT_EQ(rig.announced, (std::vector<std::string>{"http://h/A", "http://h/B", "http://h/A"}));
    EXPECT_EQ(rig.shown, (std::vector<std::string>{"http://h/A", "http://h/B", "http://h/A", "file:///x"}));
    EXPECT_EQ(rig.controller.lastSendUrl(), "file:///x");
    // The owner's scroll is sent without the run loop being advanced.
    rig.controller.pageScrolled(0, 3000);
    EXPECT_EQ(rig.sent, (std::vector<std::pair<int, int>>{{0, 3000}}));
}

// A non-owner's loads are still shown, but nothing is announced and no scroll is sent.
TEST(KVRWebShareController, NonOwnerShowsPagesButSendsNothing) {
    Rig rig;
    rig.owner = false;
    rig.controller.pageLoaded("http://h/A");
    rig.controller.pageLoaded("http://h/B");
    rig.controller.pageScrolled(5, 6);
    EXPECT_EQ(rig.shown, (std::vector<std::string>{"http://h/A", "http://h/B"}));
    EXPECT_TRUE(rig.announced.empty());
    EXPECT_TRUE(rig.sent.empty());
    // The permission is asked when sending: a participant made owner announces the next page.
    rig.owner = true;
    rig.controller.pageLoaded("http://h/C");
    EXPECT_EQ(rig.announced, (std::vector<std::string>{"http://h/C"}));
}

// goURL opens only addresses that pass the share check. sendInputUrl normalizes the typed text
// first, so only empty text is refused. startConference drops "qrc:/x" and opens the web address.
// Everything accepted appears in opened, in call order.
TEST(KVRWebShareController, OpensOnlyCheckedAddresses) {
    Rig rig;
    EXPECT_TRUE(rig.controller.goURL("https://h/x"));
    EXPECT_FALSE(rig.controller.goURL("javascript:alert(1)"));
    EXPECT_FALSE(rig.controller.goURL("file:///etc/passwd"));
    EXPECT_TRUE(rig.controller.sendInputUrl("example.org"));
    EXPECT_FALSE(rig.controller.sendInputUrl(""));
    // "file:..." typed becomes a host name under http, which is harmless.
    EXPECT_TRUE(rig.controller.sendInputUrl("file:///etc/passwd"));
    rig.controller.startConference("qrc:/x");
    rig.controller.startConference("http://h/shared");
    EXPECT_EQ(rig.opened, (std::vector<std::string>{"https://h/x", "http://example.org", "http://file:///etc/passwd",
                                                    "http://h/shared"}));
}

// Width and height are each capped at 16384, and the pixel total is capped so that 4000x10000
// becomes 4000x8000: the width is kept and the picture is cut below. A width or height of zero or
// less gives no size.
TEST(KVRWebSnapshot, PictureIsCappedInHeightAndPixelsAndCutBelow) {
    using S = KVRWebSnapshot::Size;
    const struct {
        int w, h;
        std::optional<S> size;
    } cases[] = {
        {1000, 670, S{1000, 670}},    {1280, 10000, S{1280, 10000}}, {1000, 50000, S{1000, 16384}},
        {4000, 10000, S{4000, 8000}}, {1000, 0, std::nullopt},       {0, 500, std::nullopt},
        {-5, 500, std::nullopt},      {40000, 100, S{16384, 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(KVRWebSnapshot::captureSize(c.w, c.h), c.size) << c.w << "x" << c.h;
}

// Blank or whitespace-only titles become "Untitled page", and each control byte, including 0x7F,
// becomes a space. Titles are cut to 200 bytes, and a cut that would split a multibyte character
// drops that character whole, so 199 'x' plus a two-byte accent keeps 199 bytes.
TEST(KVRWebSnapshot, PageTitleIsCleanedForTheBoard) {
    const std::string accent = "\xC3\xA9";  // two bytes
    const struct {
        std::string title, board;
    } cases[] = {
        {"Tall page", "Tall page"},
        {"", "Untitled page"},
        {"  \t\n", "Untitled page"},
        {"a\x01"
         "b\x02"
         "c\x7F",
         "a b c "},
        {std::string(250, 'x'), std::string(200, 'x')},
        {std::string(199, 'x') + accent, std::string(199, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(KVRWebSnapshot::pageTitle(c.title), c.board) << c.title.substr(0, 20);
}

// The file is named after the given seconds value plus ".png". A second write for the same second
// gets a "-2" suffix, and the first file keeps its bytes. Empty data or a missing folder writes
// nothing and returns no path. The folder is passed with a trailing slash, because the returned
// path is the folder plus the name.
TEST(KVRWebSnapshot, SameSecondGetsANewFileAndNothingIsWrittenOver) {
    KVRTempDir dir;
    const std::string folder = dir.path().string() + "/";
    const std::vector<uint8_t> first{1, 2, 3}, second{4, 5};
    EXPECT_EQ(KVRWebSnapshot::write(folder, 1700000000, first), folder + "1700000000.png");
    EXPECT_EQ(KVRWebSnapshot::write(folder, 1700000000, second), folder + "1700000000-2.png");
    EXPECT_EQ(kvrtest::readFile(folder + "1700000000.png"), std::string("\x01\x02\x03"));
    EXPECT_EQ(KVRWebSnapshot::write(folder, 1700000000, {}), std::nullopt);
    EXPECT_EQ(KVRWebSnapshot::write(folder + "missing/", 1, first), std::nullopt);
}

// The ask callback stands in for the control client. With no reply text it answers at once with
// nothing; otherwise it answers with the payload from a detached thread. The open callback records
// address, posted body and title key as one string.
TEST(KVRPortalPageOpener, ReplyOpensThePostedPageAndAnythingElseNothing) {
    auto loop = std::make_shared<KVRManualRunLoop>();
    std::optional<std::string> replyText;
    std::vector<KVRPortalPage::Kind> asked;
    std::vector<std::string> opened;
    KVRPortalPageOpener opener(
        loop,
        [&](KVRPortalPage::Kind kind, KVRPortalPageOpener::Reply reply) {
            asked.push_back(kind);
            if (!replyText) return reply(std::nullopt);
            KVRControlPacket p;
            p.payload.assign(replyText->begin(), replyText->end());
            // Answered from another thread, as the control client's io thread does.
            std::thread([reply, p] { reply(p); }).detach();
        },
        "Name=u1&",
        [&](const std::string& address, const std::string& body, const char* titleKey) {
            opened.push_back(address + " " + body + " " + titleKey);
        });
    // Kinds that name no page ask nothing.
    EXPECT_FALSE(opener.show(3));
    EXPECT_FALSE(opener.show(-1));
    EXPECT_TRUE(asked.empty());

    // An empty expected string means nothing is opened, whether the reply is short, has port 0 or
    // is absent.
    const struct {
        int64_t kind;
        std::optional<std::string> payload;
        std::string opened;
    } cases[] = {
        {0,
         std::string("h\x01/portal/view.html\x01"
                     "8080\x02x"),
         "http://h:8080/portal/view.html Name=u1& IDS_LEARNING_STATUS"},
        {2,
         std::string("h\x01/s.html\x01"
                     "80"),
         "http://h:80/s.html Name=u1& IDS_POLL_RESULT"},
        {1, std::string("h\x01/s.html"), ""},
        {1,
         std::string("h\x01/s.html\x01"
                     "0"),
         ""},
        {1, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        replyText = c.payload;
        opened.clear();
        asked.clear();
        ASSERT_TRUE(opener.show(c.kind));
        // One request at a time, until its answer is back on the main thread.
        EXPECT_FALSE(opener.show(c.kind));
        // Polls until the opener is idle, running pending run-loop tasks on each try, because the
        // threaded answer only takes effect once it reaches the loop.
        ASSERT_TRUE(kvrtest::eventually([&] {
            loop->runPending();
            return !opener.busy();
        }));
        // Each show asks exactly once, for the kind cast from the number.
        EXPECT_EQ(asked, std::vector<KVRPortalPage::Kind>{static_cast<KVRPortalPage::Kind>(c.kind)});
        EXPECT_EQ(opened.empty() ? std::string() : opened.front(), c.opened) << c.kind;
    }
}

// After a photograph the enlarged page's positions are held back until the restored one comes, so
// followers never jump to the top and back.
TEST(KVRWebScrollRestore, HoldsBackPositionsUntilTheRestoredOne) {
    KVRWebScrollRestore guard;
    EXPECT_TRUE(guard.pass(0, 0));  // nothing to wait for: everything passes
    // Arms a wait for (0, 3000). Positions that are not near it are held back, and the first one
    // near it passes and ends the wait.
    guard.expect(0, 3000);
    EXPECT_FALSE(guard.pass(0, 0));     // the enlarged page's top, reported late
    EXPECT_FALSE(guard.pass(0, 2990));  // on the way, still not there
    EXPECT_TRUE(guard.pass(1, 3001));   // the restored place, within rounding
    EXPECT_FALSE(guard.waiting());
    EXPECT_TRUE(guard.pass(0, 0));  // the user's own scrolling to the top afterwards goes out
    // A restore to the top lets the top through at once; a cleared wait lets everything through.
    guard.expect(0, 0);
    EXPECT_TRUE(guard.pass(0, 0));
    guard.expect(50, 50);
    guard.clear();
    EXPECT_TRUE(guard.pass(7, 7));
}

// What an embedded page may reach: the web at large, never this machine or its local link under any
// spelling, and the deployment's servers at their own ports even when they sit on loopback.
TEST(KVRWebTargetPolicy, RefusesThisMachineAndItsLinkButNotTheDeployment) {
    KVRConfig config;
    config.setData(" /SIP:127.0.0.1 /MSP:7000 /FSP:7001");
    const auto policy = KVRWebTargetPolicy::forLaunch(&config, "http://127.0.0.1:8088/base");
    struct Case {
        const char* scheme;
        const char* host;
        int port;
        bool allowed;
    };
    for (const auto& c : std::vector<Case>{
             {"http", "example.org", 80, true},
             {"https", "10.1.2.3", 443, true},
             {"http", "192.168.0.9", 8080, true},
             {"HTTPS", "example.org", 443, true},
             {"http", "127.0.0.1", 80, true},
             {"http", "127.0.0.1", 7000, true},
             {"http", "127.0.0.1", 8088, true},
             {"https", "127.0.0.1", 443, true},
             {"http", "127.0.0.1", 8089, false},
             {"http", "127.0.0.2", 80, false},
             {"http", "localhost", 80, false},
             {"http", "LOCALHOST.", 8088, false},
             {"http", "a.localhost", 80, false},
             {"http", "0.0.0.0", 8089, false},
             {"http", "169.254.169.254", 80, false},
             {"http", "[::1]", 80, false},
             {"http", "::1", 8089, false},
             {"http", "::", 80, false},
             {"http", "fe80::1", 80, false},
             {"http", "::ffff:127.0.0.1", 80, false},
             {"http", "::ffff:169.254.1.1", 80, false},
             {"http", "2001:db8::1", 80, true},
             {"file", "", -1, false},
             {"ftp", "example.org", 21, false},
             {"ws", "example.org", 80, false},
             {"javascript", "", 80, false},
         }) {
        // refusal returns something that tests true when the target is refused, so its negation
        // means allowed.
        EXPECT_EQ(!policy.refusal(c.scheme, c.host, c.port), c.allowed) << c.scheme << "://" << c.host << ":" << c.port;
    }
    // Without a launch nothing local is the deployment's.
    EXPECT_TRUE(KVRWebTargetPolicy().refusal("http", "127.0.0.1", 80));
}
