#include "tools/KVRRtfReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/KVRUtf16.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
// controlSequence keeps at most one letter more than this, so a longer word is still consumed with
// its parameter but then dropped.
constexpr size_t kMaxWordLength = 32;
// Caps both the font map and the colour list; further entries are not stored.
constexpr size_t kMaxTableEntries = 4096;
constexpr int kMaxFontSize = 3276;  // half-points; larger sizes are not fonts but mistakes

// Code page 1252 bytes 0x80 to 0x9F; 0 marks the five bytes it leaves undefined.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up map to the code point of the same value; the undefined bytes
// in between give U+FFFD.
char16_t fromCp1252(uint8_t b) {
    if (b >= 0x80 && b < 0xA0) {
        char16_t u = kCp1252High[b - 0x80];
        return u ? u : kReplacement;
    }
    return b;
}

enum class Destination { Text, FontTable, ColorTable, Skip };

// Formatting that nested groups inherit: openGroup copies the top state, so a change made inside a
// group is undone at its '}'.
struct GroupState {
    Destination dest = Destination::Text;
    int font = -1;  // -1: the default font
    int sizeHalfPoints = 24;
    bool bold = false, italic = false, underline = false, strike = false;
    int color = 0;  // 0: the automatic colour
    int uc = 1;     // fallback characters after \uN
};

// Groups that hold no text of the document, by their first control word.
bool isSkippedDestination(std::string_view word) {
    static constexpr std::string_view kWords[] = {"author",
                                                  "buptim",
                                                  "comment",
                                                  "creatim",
                                                  "doccomm",
                                                  "footer",
                                                  "footerf",
                                                  "footerl",
                                                  "footerr",
                                                  "footnote",
                                                  "ftncn",
                                                  "ftnsep",
                                                  "ftnsepc",
                                                  "header",
                                                  "headerf",
                                                  "headerl",
                                                  "headerr",
                                                  "info",
                                                  "keywords",
                                                  "listtable",
                                                  "listoverridetable",
                                                  "object",
                                                  "operator",
                                                  "pict",
                                                  "printim",
                                                  "private",
                                                  "revtim",
                                                  "rxe",
                                                  "stylesheet",
                                                  "subject",
                                                  "tc",
                                                  "title",
                                                  "txe",
                                                  "xe",
                                                  "fldinst",
                                                  "themedata",
                                                  "colorschememapping",
                                                  "latentstyles",
                                                  "datastore",
                                                  "generator",
                                                  "xmlnstbl",
                                                  "rsidtbl",
                                                  "filetbl",
                                                  "revtbl",
                                                  "pgdsctbl"};
    // A linear search; it is only asked about a control word that is the first thing in its group.
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

class Parser {
public:
    explicit Parser(std::string_view in) : in_(in) {}

    KVRParseResult<std::vector<KVRTextRun>> run() {
        using Result = KVRParseResult<std::vector<KVRTextRun>>;
        if (in_.size() > KVRRtfReader::kMaxInput) return Result::refused("RTF larger than 8 MiB");
        // The input must begin with "{\rtf" exactly; leading spaces or any other prefix are
        // refused.
        if (in_.substr(0, 5) != "{\\rtf") return Result::refused("not RTF");
        while (pos_ < in_.size()) {
            const char c = in_[pos_++];
            if (c == '{') {
                if (!openGroup()) return Result::refused("RTF groups nested deeper than 64");
            } else if (c == '}') {
                closeGroup();
                if (stack_.empty()) break;  // the document's group is closed: the rest is not RTF
            } else if (c == '\\') {
                controlSequence();
            } else if (c == '\r' || c == '\n' || c == '\0') {
                // Line ends of the file are not text; a NUL is nothing in any of them.
            } else {
                // Any plain character ends the group's start, so a later control word in the same
                // group is never taken as a destination.
                groupStart_ = false;
                if (skipFallback()) continue;
                character(fromCp1252(static_cast<uint8_t>(c)));
            }
        }
        // A high surrogate still held at the end becomes U+FFFD, then the last run is kept.
        flushSurrogate();
        flushRun();
        return std::move(runs_);
    }

private:
    // Precondition: stack_ is not empty; each caller checks this, or runs only while a group is
    // open.
    GroupState& state() { return stack_.back(); }

    bool openGroup() {
        // At kMaxDepth open groups this refuses, and run then refuses the whole input.
        if (stack_.size() >= KVRRtfReader::kMaxDepth) return false;
        // A surrogate pair or a fallback count never spans a group boundary: a held high surrogate
        // becomes U+FFFD and pending fallback characters are forgotten.
        flushSurrogate();
        fallbackLeft_ = 0;
        // The outermost group starts from defaults; inner groups inherit font, size, attributes,
        // colour, uc and destination.
        GroupState next = stack_.empty() ? GroupState{} : stack_.back();
        stack_.push_back(next);
        groupStart_ = true;
        return true;
    }

    void closeGroup() {
        if (stack_.empty()) return;
        flushSurrogate();
        fallbackLeft_ = 0;
        // A font entry whose ';' is missing is still recorded when its group closes.
        if (state().dest == Destination::FontTable) finishFontName();
        stack_.pop_back();
        groupStart_ = false;
    }

    // The letters and the optional signed parameter of a control word, or a control symbol.
    void controlSequence() {
        // A backslash as the last byte of the input is ignored.
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (!isLetter(c)) {
            ++pos_;
            groupStart_ = false;
            controlSymbol(c);
            return;
        }
        std::string word;
        while (pos_ < in_.size() && isLetter(in_[pos_])) {
            // Letters past the limit are consumed but not kept, so the word stays too long and is
            // dropped below.
            if (word.size() < kMaxWordLength + 1) word.push_back(in_[pos_]);
            ++pos_;
        }
        bool hasParam = false, overflow = false, negative = false;
        int64_t param = 0;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
            hasParam = true;
            param = param * 10 + (in_[pos_] - '0');
            if (param > INT32_MAX) {
                overflow = true;
                param = INT32_MAX;
            }
            ++pos_;
        }
        // A '-' with no digits leaves hasParam false, so "\b-" acts like "\b".
        if (negative) param = -param;
        // Input that ends inside a control word was cut there (a whole document ends with a brace): "\pa"
        // of "\pard" or "\u12" of "\u1234" would be another word.
        if (pos_ >= in_.size()) return;
        // A single space after a control word is its delimiter; any further space is text.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        const bool atGroupStart = groupStart_;
        groupStart_ = false;
        if (word.size() > kMaxWordLength) return;  // not a word of any RTF
        controlWord(word, hasParam, overflow, param, atGroupStart);
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    void controlSymbol(char c) {
        switch (c) {
            case '\\':
            case '{':
            case '}':
                if (skipFallback()) return;
                character(static_cast<char16_t>(c));
                return;
            case '\'': {
                uint8_t b = 0;
                // Two hex digits make the byte, e.g. \'e9 gives 0xE9, which is then read through
                // code page 1252.
                for (int i = 0; i < 2; ++i) {
                    if (pos_ >= in_.size()) return;
                    const int v = hexValue(in_[pos_]);
                    if (v < 0) return;  // not an escape after all; the byte is read as text
                    b = static_cast<uint8_t>(b << 4 | v);
                    ++pos_;
                }
                if (skipFallback()) return;
                character(fromCp1252(b));
                return;
            }
            case '*':
                // \* makes the whole group ignorable; its content is skipped until its '}'.
                if (!stack_.empty()) state().dest = Destination::Skip;
                return;
            case '~':
                if (skipFallback()) return;
                character(0x00A0);
                return;
            case '_':
                if (skipFallback()) return;
                character(0x2011);
                return;
            // A backslash before a line end of the file is a paragraph break.
            case '\n':
            case '\r':
                if (skipFallback()) return;
                character('\n');
                return;
            default:
                skipFallback();  // \- and the rest: nothing to show, but a fallback character
                return;
        }
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    void controlWord(const std::string& w, bool hasParam, bool overflow, int64_t param, bool atGroupStart) {
        if (stack_.empty()) return;
        // \bin comes before the Skip test, so raw bytes are passed over even inside a skipped
        // group, where a stray brace among them would otherwise unbalance the stack.
        if (w == "bin") {
            // Raw bytes follow; they are data, never text or braces. A length past the end ends the input.
            const uint64_t n = hasParam && param > 0 ? static_cast<uint64_t>(param) : 0;
            // E.g. \bin5 moves pos_ past the next five bytes; a zero, negative or missing length
            // skips nothing.
            pos_ = overflow || n > in_.size() - pos_ ? in_.size() : pos_ + n;
            fallbackLeft_ = 0;
            return;
        }
        if (state().dest == Destination::Skip) return;
        // Only a group's first control word names a destination, so \info in the middle of a group
        // is ignored.
        if (atGroupStart && isSkippedDestination(w)) {
            state().dest = Destination::Skip;
            return;
        }
        if (w == "fonttbl") {
            state().dest = Destination::FontTable;
            return;
        }
        if (w == "colortbl") {
            state().dest = Destination::ColorTable;
            colorEntry_ = {};
            return;
        }
        // A toggle word with no parameter or a non-zero one turns on; \b0 turns bold off.
        const bool on = !hasParam || param != 0;
        const int value = static_cast<int>(std::clamp<int64_t>(param, INT32_MIN, INT32_MAX));
        GroupState& s = state();
        // Font names may hold any character too.
        if (w == "u" && hasParam) {
            if (overflow) {
                character(kReplacement);
            } else {
                unicode(param);
            }
            // Set after the unit is added, so the next uc characters, symbols or control words are
            // dropped as fallback; uc comes from the current group.
            fallbackLeft_ = s.uc;
            return;
        }
        // In the font table only \fN matters: it closes the previous name and opens the next
        // entry.
        if (s.dest == Destination::FontTable) {
            if (w == "f" && hasParam) {
                finishFontName();
                fontNumber_ = value;
            }
            return;
        }
        if (s.dest == Destination::ColorTable) {
            // Components are clamped to 0..255, so \red300 is stored as 255.
            const int v = std::clamp(value, 0, 255);
            if (w == "red") colorEntry_.red = static_cast<uint8_t>(v);
            if (w == "green") colorEntry_.green = static_cast<uint8_t>(v);
            if (w == "blue") colorEntry_.blue = static_cast<uint8_t>(v);
            return;
        }
        if (skipFallback()) return;  // a control word counts as one fallback character
        if (w == "par" || w == "line") {
            character('\n');
        } else if (w == "tab") {
            character('\t');
        } else if (w == "uc") {
            s.uc = hasParam && !overflow ? std::clamp(value, 0, 16) : 1;
        } else if (w == "plain") {
            // \plain resets formatting but keeps the destination and the uc count.
            GroupState fresh;
            fresh.dest = s.dest;
            fresh.uc = s.uc;
            s = fresh;
        } else if (w == "f") {
            s.font = hasParam ? value : -1;
        } else if (w == "fs") {
            // Sizes outside 1..kMaxFontSize, or a missing one, fall back to 24 half-points (12
            // points).
            s.sizeHalfPoints = hasParam && !overflow && value > 0 && value <= kMaxFontSize ? value : 24;
        } else if (w == "b") {
            s.bold = on;
        } else if (w == "i") {
            s.italic = on;
        } else if (w == "ul") {
            s.underline = on;
        } else if (w == "ulnone") {
            s.underline = false;
        } else if (w == "strike") {
            s.strike = on;
        } else if (w == "cf") {
            s.color = hasParam && !overflow ? value : 0;
        } else if (w == "emdash") {
            character(0x2014);
        } else if (w == "endash") {
            character(0x2013);
        } else if (w == "lquote") {
            character(0x2018);
        } else if (w == "rquote") {
            character(0x2019);
        } else if (w == "ldblquote") {
            character(0x201C);
        } else if (w == "rdblquote") {
            character(0x201D);
        } else if (w == "bullet") {
            character(0x2022);
        }
    }

    // \uN: a signed 16-bit code unit; anything outside that range is no character.
    void unicode(int64_t n) {
        if (n < -32768 || n > 65535) {
            character(kReplacement);
            return;
        }
        const auto u = static_cast<char16_t>(n < 0 ? n + 65536 : n);
        // A low surrogate right after a held high one completes the pair; both units go out
        // together without passing through flushSurrogate.
        if (u >= 0xDC00 && u <= 0xDFFF && pendingHigh_) {
            const char16_t high = *pendingHigh_;
            pendingHigh_.reset();
            appendUnit(high);
            appendUnit(u);
            return;
        }
        // Any other unit first turns a held high surrogate into U+FFFD; a lone low surrogate
        // becomes U+FFFD itself.
        flushSurrogate();
        if (u >= 0xD800 && u <= 0xDBFF) {
            pendingHigh_ = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            appendUnit(kReplacement);
        } else {
            appendUnit(u);
        }
    }

    // A fallback character of the last \uN is consumed, not shown.
    bool skipFallback() {
        if (fallbackLeft_ == 0) return false;
        --fallbackLeft_;
        return true;
    }

    void flushSurrogate() {
        if (!pendingHigh_) return;
        pendingHigh_.reset();
        appendUnit(kReplacement);
    }

    void character(char16_t u) {
        flushSurrogate();
        appendUnit(u);
    }

    void appendUnit(char16_t u) {
        if (stack_.empty()) return;
        GroupState& s = state();
        switch (s.dest) {
            case Destination::Skip: return;
            case Destination::FontTable:
                // In the font table ';' ends the current name; a name stops growing at 256 units.
                if (u == ';') {
                    finishFontName();
                } else if (fontName_.size() < 256) {
                    fontName_.push_back(u);
                }
                return;
            case Destination::ColorTable:
                if (u == ';') {
                    // Each ';' appends the entry built so far, so an empty entry ";" adds the
                    // automatic colour, which is what index 0 usually holds.
                    if (colors_.size() < kMaxTableEntries) colors_.push_back(colorEntry_);
                    styledFrom_.reset();  // a table changed: styles are made afresh
                    colorEntry_ = {};
                }
                return;
            case Destination::Text: break;
        }
        // The style is made (a font name copied) only when the format changed, not once per character.
        if (!styledFrom_ || !sameFormat(*styledFrom_, s)) {
            KVRTextStyle style = styleOf(s);
            // A new style with no text since the last one just replaces runStyle_, so format
            // changes with no characters between them leave no empty run.
            if (!(style == runStyle_) && !runText_.empty()) flushRun();
            runStyle_ = std::move(style);
            styledFrom_ = s;
        }
        runText_.push_back(u);
    }

    void finishFontName() {
        // A name is recorded only after a \fN number; a later entry with the same number replaces
        // it.
        if (fontNumber_ && fonts_.size() < kMaxTableEntries) {
            std::string name = kvr::utf16ToUtf8(fontName_);
            while (!name.empty() && name.front() == ' ') name.erase(name.begin());
            // Leading spaces are trimmed, so "\f0  Arial;" records "Arial" (the first space was
            // the word's delimiter).
            fonts_[*fontNumber_] = name;
            // A name that changed may belong to a font already in use, so the style is rebuilt at
            // the next character.
            styledFrom_.reset();
        }
        fontNumber_.reset();
        fontName_.clear();
    }

    // Destination and uc are not compared: they do not change how text looks.
    static bool sameFormat(const GroupState& a, const GroupState& b) {
        return a.font == b.font && a.sizeHalfPoints == b.sizeHalfPoints && a.bold == b.bold && a.italic == b.italic &&
               a.underline == b.underline && a.strike == b.strike && a.color == b.color;
    }

    KVRTextStyle styleOf(const GroupState& s) const {
        KVRTextStyle style;
        // A font number missing from the table leaves fontFamily at its default.
        if (auto it = fonts_.find(s.font); it != fonts_.end()) style.fontFamily = it->second;
        style.fontSizeHalfPoints = s.sizeHalfPoints;
        style.bold = s.bold;
        style.italic = s.italic;
        style.underline = s.underline;
        style.strike = s.strike;
        // Index 0 and any index the table lacks are the automatic colour (black).
        if (s.color > 0 && static_cast<size_t>(s.color) < colors_.size()) style.color = colors_[s.color];
        return style;
    }

    void flushRun() {
        if (runText_.empty()) return;
        // The run's UTF-16 text is converted to UTF-8 once, here.
        KVRTextRun run{kvr::utf16ToUtf8(runText_), runStyle_};
        runText_.clear();
        // A style switched away and back with no text between leaves the new run in the last run's
        // style; it is merged rather than kept apart.
        if (!runs_.empty() && runs_.back().style == run.style) {
            runs_.back().text += run.text;
        } else {
            runs_.push_back(std::move(run));
        }
    }

    std::string_view in_;
    size_t pos_ = 0;
    std::vector<GroupState> stack_;
    // True from '{' until the first character or control; a control word read while it is true may
    // name a destination.
    bool groupStart_ = false;
    int fallbackLeft_ = 0;
    // A high surrogate waiting for its low half.
    std::optional<char16_t> pendingHigh_;

    // Font number to name, filled from the font table.
    std::map<int, std::string> fonts_;
    std::optional<int> fontNumber_;
    std::u16string fontName_;
    std::vector<KVRTextColor> colors_;
    KVRTextColor colorEntry_;

    std::u16string runText_;
    KVRTextStyle runStyle_;
    // The group state that runStyle_ was made from; reset to force a rebuild when a table changes.
    std::optional<GroupState> styledFrom_;
    std::vector<KVRTextRun> runs_;
};

}  // namespace

// Each call builds a fresh Parser, so no state carries over from one document to the next.
KVRParseResult<std::vector<KVRTextRun>> KVRRtfReader::read(std::string_view rtf) { return Parser(rtf).run(); }
