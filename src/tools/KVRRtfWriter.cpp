/*
 * Turns styled runs into one RTF document. `document` walks the runs once, giving each new font
 * family and colour the next table index while it builds each run's group. It then writes the
 * header, the font table, the colour table and the groups, and closes with `kEnd`. `groupFor`
 * builds a single run's group from known indices. `group` reuses the tables that `document` left
 * in the writer to build groups for later runs. `write` does the whole job on a fresh writer.
 */
#include "tools/KVRRtfWriter.h"

#include <algorithm>

#include "app/KVRUtf16.h"

namespace {

// Returns the position of `value`, appending it first when it is absent. The first run with a font
// gets 0, and later runs with that font reuse 0; the search is linear in the table size.
template <class T>
size_t indexOf(std::vector<T>& table, const T& value) {
    auto it = std::find(table.begin(), table.end(), value);
    if (it != table.end()) return static_cast<size_t>(it - table.begin());
    table.push_back(value);
    return table.size() - 1;
}

// Text inside a group: one escape per code unit that is not plain printable ASCII.
void appendEscaped(std::string& out, std::string_view utf8, bool inFontName) {
    for (char16_t u : kvr::utf8ToUtf16(utf8)) {
        if (u == '\\' || u == '{' || u == '}') {
            out.push_back('\\');
            out.push_back(static_cast<char>(u));
        } else if (u == '\t' && !inFontName) {
            out += "\\tab ";
        } else if (u == ';' && inFontName) {
            continue;  // ends a font table entry
        } else if (u >= 0x20 && u < 0x7f) {
            out.push_back(static_cast<char>(u));
        } else {
            // Signed 16-bit, as readers expect; a surrogate pair goes as its two units.
            out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
        }
    }
}

}  // namespace

std::string KVRRtfWriter::write(const std::vector<KVRTextRun>& runs) { return KVRRtfWriter().document(runs); }

std::string KVRRtfWriter::groupFor(const KVRTextRun& run, size_t font, size_t color) const {
    const auto& s = run.style;
    // One group per run, line ends included, so an empty line keeps the run's format too.
    std::string body = "{\\f" + std::to_string(font) + "\\fs" + std::to_string(s.fontSizeHalfPoints);
    body += s.bold ? "\\b" : "";
    body += s.italic ? "\\i" : "";
    body += s.underline ? "\\ul" : "";
    body += s.strike ? "\\strike" : "";
    // The space ends the last control word, so text that starts with a letter or digit is not read
    // as part of it.
    body += "\\cf" + std::to_string(color) + " ";
    std::string_view text = run.text;
    // Splits on '\n': "a\nb" gives "a", \par, "b", while "a\n" gives "a", \par and then an empty
    // last piece that adds nothing.
    for (;;) {
        const size_t nl = text.find('\n');
        appendEscaped(body, text.substr(0, nl), false);
        if (nl == std::string_view::npos) break;
        body += "\\par\n";
        text.remove_prefix(nl + 1);
    }
    body += "}";
    return body;
}

std::optional<std::string> KVRRtfWriter::group(const KVRTextRun& run) const {
    const auto font = std::find(fonts_.begin(), fonts_.end(), run.style.fontFamily);
    const auto color = std::find(colors_.begin(), colors_.end(), run.style.color);
    // The method is const and never adds entries, so a run whose font or colour was not seen by
    // `document` gets nothing.
    if (font == fonts_.end() || color == colors_.end()) return std::nullopt;
    // Colour entry 0 is the automatic colour.
    return groupFor(run, static_cast<size_t>(font - fonts_.begin()), static_cast<size_t>(color - colors_.begin()) + 1);
}

std::string KVRRtfWriter::document(const std::vector<KVRTextRun>& runs) {
    // The tables are reset so that each call numbers fonts and colours from the runs passed in,
    // starting at 0.
    fonts_.clear();
    colors_.clear();
    std::string body;
    for (const auto& run : runs) {
        const size_t font = indexOf(fonts_, run.style.fontFamily);
        // The +1 skips colour 0, the empty automatic entry written first in \colortbl.
        const size_t color = indexOf(colors_, run.style.color) + 1;
        body += groupFor(run, font, color);
    }
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl";
    // With no runs the font table still gets one entry with no name, so the \deff0 in the header
    // names an entry that exists.
    if (fonts_.empty()) fonts_.emplace_back();
    for (size_t i = 0; i < fonts_.size(); ++i) {
        out += "{\\f" + std::to_string(i) + "\\fnil ";
        appendEscaped(out, fonts_[i], true);
        out += ";}";
    }
    out += "}\n{\\colortbl;";
    for (const auto& c : colors_) {
        out += "\\red" + std::to_string(c.red) + "\\green" + std::to_string(c.green) + "\\blue" +
               std::to_string(c.blue) + ";";
    }
    // \pard\plain resets paragraph and character state before the groups; `kEnd` then closes the
    // group that {\rtf1 opened.
    out += "}\n\\pard\\plain\n" + body;
    out += kEnd;
    return out;
}
