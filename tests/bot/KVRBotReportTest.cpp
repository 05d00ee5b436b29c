// The bot's and the server's JSON report lines: user text of every kind survives the trip, bad UTF-8
// from the wire is replaced instead of failing the report, and a report stays one line.
#include <gtest/gtest.h>

#include "KVRBotActions.h"
#include "app/KVRReportJson.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRDispatchTestSupport.h"
#include "platform/synthetic/KVRManualRunLoop.h"

using namespace kvrtest;

namespace {
// Builds the bytes 0x00 through 0x1F followed by DEL (0x7F), so one text covers NUL and every
// control character the report writer must escape to keep a line intact.
std::string allControlCharacters() {
    std::string s;
    for (char c = 0; c < 0x20; ++c) s += c;
    return s + '\x7f';
}

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
}  // namespace

// Each text goes through the report as a plain value, inside an array and in a nested value; the
// line is parsed back and must equal the input, with no raw LF or CR, so a report always stays one
// line.
TEST(KVRReportJson, EveryKindOfValidTextComesBackUnchanged) {
    const std::vector<std::string> texts = {
        "",
        "plain",
        "\"quoted\" and 'single'",
        "back\\slash\\\\ and /slash",
        allControlCharacters(),
        "tab\there, line\nbreak, cr\r",
        "emoji \xF0\x9F\x98\x80 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8F\xAB flag \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",
        "\xE8\xAC\x9B\xE7\xBE\xA9 \xD9\x85\xD8\xAD\xD8\xA7\xD8\xB6\xD8\xB1\xD8\xA9 \xE2\x80\x8F rtl mark",
        "line separators \xE2\x80\xA8 and \xE2\x80\xA9",
        "{\"user\":\"forged\"}",
        std::string("nul \0 inside", 12),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const kvr::ReportJson report = {{"user", text}, {"users", {text, text}}, {"events", {{text, 1}}}};
        const std::string line = kvr::reportText(report);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
        const auto back = kvr::ReportJson::parse(line);
        EXPECT_EQ(back, report);
        EXPECT_EQ(back["user"], text);
        // The key written first must still open the line, so readers that match the line's start
        // on the user key keep working.
        EXPECT_EQ(line.rfind("{\"user\":", 0), 0u) << "the first key stays first";
    }
}

// Each ill-formed sequence becomes U+FFFD rather than an exception; for example C0 80 gives two
// replacements because C0 can never start a sequence, while a cut E2 82 at the end gives only one.
TEST(KVRReportJson, InvalidUtf8IsReplacedNotThrown) {
    struct Case {
        std::string text;
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"a\xFF"
         "b",
         "a" + kReplacement + "b"},
        {"cut \xE2\x82", "cut " + kReplacement},
        {"overlong \xC0\x80!", "overlong " + kReplacement + kReplacement + "!"},
        {"surrogate \xED\xA0\x80.", "surrogate " + kReplacement + kReplacement + kReplacement + "."},
        {"\x80 lone continuation", kReplacement + " lone continuation"},
        {"ok \xF0\x9F\x98\x80 then \xFE", "ok \xF0\x9F\x98\x80 then " + kReplacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        const kvr::ReportJson report = {{"user", c.text}, {c.text, 1}};
        std::string line;
        ASSERT_NO_THROW(line = kvr::reportText(report));
        kvr::ReportJson back;
        ASSERT_NO_THROW(back = kvr::ReportJson::parse(line)) << line;
        EXPECT_EQ(back["user"], c.expect);
        EXPECT_TRUE(back.contains(c.expect)) << line;
    }
}

// The bot's state report and its chat lines go through the same writer: the owner with a quote, a
// backslash, a newline and an emoji must come back exact, and the admin's stray 0xFF becomes one
// replacement character.
TEST(KVRBotActions, StateAndChatLinesCarryHostileTextIntact) {
    auto loop = std::make_shared<KVRManualRunLoop>();
    auto control = std::make_shared<FakeControl>();
    Room room("lect1");
    const std::string owner = "o\"wn\\er\n\xF0\x9F\x8E\x93";
    room.state->setOwnerID(owner);
    room.state->setAdminID("bad\xFF");
    auto dispatcher = std::make_shared<KVRConferenceEventHandler>(loop, control, room.roomState(), nullptr);
    std::vector<std::string> lines;
    KVRBotActions actions(
        dispatcher, [&](const std::string& l) { lines.push_back(l); }, control);

    const auto state = kvr::ReportJson::parse(kvr::reportText(KVRBotActions::state(room.state.get())));
    EXPECT_EQ(state["owner"], owner);
    EXPECT_EQ(state["admin"], "bad" + kReplacement);
    EXPECT_TRUE(state["audio"].is_array());

    const std::string chat = "hi \"all\" \x01\\ \xF0\x9F\x91\x8B";
    actions.receivedMessage("stud1", chat);
    ASSERT_FALSE(lines.empty());
    const std::string prefix = "kelvara-bot: message from stud1: ";
    // A chat line is a fixed prefix followed by the text as a JSON string, so stripping the prefix
    // and parsing the rest must return the exact sent text.
    ASSERT_EQ(lines.back().rfind(prefix, 0), 0u) << lines.back();
    EXPECT_EQ(kvr::ReportJson::parse(lines.back().substr(prefix.size())), chat);
}
