/*
 * Tests the RTF writer and reader against each other and against foreign input. Styled text runs
 * go through KVRRtfWriter::write to a seven-bit RTF string and come back through
 * KVRRtfReader::read, whose result is false with a reason on refusal. The helpers build styles,
 * join the text of runs and unwrap successful reads. The hostile cases pin down the reader's
 * limits: nesting depth, input size, the signature, truncation, out-of-range numbers and bad table
 * indexes.
 */
#include <gtest/gtest.h>

#include "tools/KVRRtfReader.h"
#include "tools/KVRRtfWriter.h"

namespace {
// Sets only colour, size in half points (24 is 12 pt) and bold; every other field keeps
// KVRTextStyle's default.
KVRTextStyle style(KVRTextColor color, int halfPoints = 24, bool bold = false) {
    KVRTextStyle s;
    s.color = color;
    s.fontSizeHalfPoints = halfPoints;
    s.bold = bold;
    return s;
}
// Joins run text and drops styles, so a check does not depend on how the reader split the runs.
std::string plain(const std::vector<KVRTextRun>& runs) {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}
// On refusal the reader's reason is recorded as a test failure, and an empty vector is returned so
// the caller's comparison fails too.
std::vector<KVRTextRun> readOk(std::string_view rtf) {
    auto r = KVRRtfReader::read(rtf);
    EXPECT_TRUE(r) << r.reason();
    return r ? *r : std::vector<KVRTextRun>{};
}
}  // namespace

TEST(KVRRtf, RoundTripKeepsTextAndCharacterFormat) {
    KVRTextStyle fancy = style({255, 128, 0}, 36, true);
    fancy.italic = fancy.underline = fancy.strike = true;
    fancy.fontFamily = "DejaVu Sans \xC3\xA9\x01";  // any character, also in a font name
    // Neighbouring runs differ in style, and the equality check below needs these exact runs back,
    // unmerged.
    const std::vector<KVRTextRun> runs = {
        {"Ann: ", style({112, 112, 112}, 24, true)},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80 {}\\ tab\there\n", style({0, 0, 255})},
        {"Bob: ", style({112, 112, 112}, 24, true)},
        {"big\n\n", fancy},
        {"\xE2\x82\xAC end\n", style({0, 0, 0}, 20)},
    };
    const std::string rtf = KVRRtfWriter::write(runs);
    // rfind at position 0 is a prefix test: the output must start with this header.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
    EXPECT_NE(rtf.find("\\u-10179?\\u-8704?"), std::string::npos);  // the emoji as its two units, signed
    EXPECT_NE(rtf.find("caf\\u233?"), std::string::npos);
    // Braces and the backslash are escaped in text so they are not read as group delimiters or
    // control words.
    EXPECT_NE(rtf.find("\\{\\}\\\\"), std::string::npos);
    for (unsigned char c : rtf) ASSERT_LT(c, 0x80u);  // seven-bit file
    EXPECT_EQ(readOk(rtf), runs);
    // Writing what was read gives the same bytes again, so the writer's output is stable across a
    // round trip.
    EXPECT_EQ(KVRRtfWriter::write(readOk(rtf)), rtf);
}

TEST(KVRRtf, ReadsWhatOtherWritersProduce) {
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1 Times;}}"
        "{\\colortbl;\\red255\\green0\\blue0;}"
        "{\\*\\generator Someone;}{\\info{\\title Secret}}{\\stylesheet{\\s0 Normal;}}"
        "\\pard\\f1\\fs28 A\\'e9\\'80\\'81 \\uc0\\u8364 x\\uc1\\u8364?y\\u8364\\'3f z"
        "\\line L\\tab T{\\cf1\\b red}\\par"
        "\\bin5 {}{}x after{\\*\\unknown hidden}{\\pict abc}"
        "\\u55357?\\u56832? \\u55357?q \\u56832?"
        "}trailing junk";
    auto runs = readOk(rtf);
    EXPECT_EQ(plain(runs),
              "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD \xE2\x82\xACx\xE2\x82\xACy\xE2\x82\xAC z\nL\tTred\n"
              " after\xF0\x9F\x98\x80 \xEF\xBF\xBDq \xEF\xBF\xBD");
    // The font and size set before the first text apply to run 0. \cf1 indexes the colour table
    // after its empty first slot, which gives red for run 1.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].style.fontFamily, "Times");
    EXPECT_EQ(runs[0].style.fontSizeHalfPoints, 28);
    EXPECT_EQ(runs[1].text, "red");
    EXPECT_EQ(runs[1].style.color, (KVRTextColor{255, 0, 0}));
    EXPECT_TRUE(runs[1].style.bold);
}

TEST(KVRRtf, HostileInputIsBoundedAndDefaulted) {
    // Nesting: 64 groups are fine, 65 and 10^5 are refused without recursion.
    EXPECT_TRUE(KVRRtfReader::read("{\\rtf1" + std::string(63, '{') + "x" + std::string(64, '}')));
    // The \rtf1 group plus 64 more makes 65 levels, which is refused even though the groups are
    // never closed.
    EXPECT_FALSE(KVRRtfReader::read("{\\rtf1" + std::string(64, '{') + "x"));
    auto deep = KVRRtfReader::read("{\\rtf1" + std::string(100000, '{'));
    EXPECT_FALSE(deep);
    // Even the deepest refusal carries a non-empty reason.
    EXPECT_FALSE(deep.reason().empty());
    // Size and signature.
    EXPECT_FALSE(KVRRtfReader::read("{\\rtf1 " + std::string(KVRRtfReader::kMaxInput, 'a')));
    // Input without the {\rtf signature, and empty input, are refused.
    EXPECT_FALSE(KVRRtfReader::read("plain text"));
    EXPECT_FALSE(KVRRtfReader::read(""));

    // Every case must read successfully, and its plain text must match; the trailing comments say
    // why.
    struct Case {
        std::string rtf;
        std::string text;
    } cases[] = {
        {"{\\rtf1 abc", "abc"},       // truncated: what was read
        {"{\\rtf1 ab\\", "ab"},       // cut inside an escape
        {"{\\rtf1 ab\\'4", "ab"},     // cut inside \'hh
        {"{\\rtf1 ab\\'zz", "abzz"},  // not hex: plain text
        {"{\\rtf1 a\\u99999999?b",
         "a\xEF\xBF\xBD"
         "b"},  // out of range
        {"{\\rtf1 a\\u-99999999999999999999 bc}",
         "a\xEF\xBF\xBD"
         "c"},                                       // 'b' is its fallback
        {"{\\rtf1 a\\bin999999999999 never}", "a"},  // huge \bin: the rest is data
        {"{\\rtf1 a\\bin-5 b}", "ab"},
        {std::string("{\\rtf1 a\0b\\u0?c}", 15), std::string("ab\0c", 4)},  // raw NUL ignored, \u0 kept
        {"{\\rtf1 a\\uc99999\\u233 bcd}", "a\xC3\xA9"},       // \uc clamped; fallback never leaves the group
        {"{\\rtf1 \\" + std::string(100, 'x') + " y}", "y"},  // over-long word ignored
    };
    for (const auto& c : cases) {
        auto r = KVRRtfReader::read(c.rtf);
        ASSERT_TRUE(r) << c.rtf << ": " << r.reason();
        EXPECT_EQ(plain(*r), c.text) << c.rtf;
    }

    // Bad indexes and sizes fall back to the defaults.
    auto runs = readOk(
        "{\\rtf1{\\fonttbl{\\f0 A;}}{\\colortbl;\\red9\\green9\\blue9;}"
        "\\f7\\cf99\\fs0 x\\cf-1\\fs99999 y\\cf2147483648 z}");
    // \f7 and \cf99 name missing entries, \fs0 and \fs99999 are out of range, and \cf-1 and
    // \cf2147483648 are rejected, so all three letters keep the default style and form one run.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "xyz");
    EXPECT_EQ(runs[0].style, KVRTextStyle{});
    // A table that comes late applies from where it stands.
    runs = readOk("{\\rtf1\\f1 a{\\fonttbl{\\f1 Late;}} b}");
    // \f1 finds no font before the table, so 'a' has an empty family. After the table, the same
    // \f1 resolves to "Late" for " b".
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].style.fontFamily, "");
    EXPECT_EQ(runs[1].text, " b");
    EXPECT_EQ(runs[1].style.fontFamily, "Late");
}
