#include "tools/KVRRtfWriter.h"

#include <algorithm>

#include "app/KVRUtf16.h"

namespace {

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

void KVRRtfWriter::Tables::note(const KVRTextStyle& style) {
    if (fonts_.size() < kMaxEntries && std::find(fonts_.begin(), fonts_.end(), style.fontFamily) == fonts_.end())
        fonts_.push_back(style.fontFamily);
    if (colors_.size() < kMaxEntries && std::find(colors_.begin(), colors_.end(), style.color) == colors_.end())
        colors_.push_back(style.color);
}

size_t KVRRtfWriter::Tables::font(const std::string& family) const {
    const auto it = std::find(fonts_.begin(), fonts_.end(), family);
    return it == fonts_.end() ? 0 : static_cast<size_t>(it - fonts_.begin());
}

size_t KVRRtfWriter::Tables::color(const KVRTextColor& color) const {
    const auto it = std::find(colors_.begin(), colors_.end(), color);
    return it == colors_.end() ? 0 : static_cast<size_t>(it - colors_.begin()) + 1;  // entry 0 is automatic
}

std::string KVRRtfWriter::group(const KVRTextRun& run, const Tables& tables) {
    const auto& s = run.style;
    // One group per run, line ends included, so an empty line keeps the run's format too.
    std::string out =
        "{\\f" + std::to_string(tables.font(s.fontFamily)) + "\\fs" + std::to_string(s.fontSizeHalfPoints);
    out += s.bold ? "\\b" : "";
    out += s.italic ? "\\i" : "";
    out += s.underline ? "\\ul" : "";
    out += s.strike ? "\\strike" : "";
    out += "\\cf" + std::to_string(tables.color(s.color)) + " ";
    std::string_view text = run.text;
    for (;;) {
        const size_t nl = text.find('\n');
        appendEscaped(out, text.substr(0, nl), false);
        if (nl == std::string_view::npos) break;
        out += "\\par\n";
        text.remove_prefix(nl + 1);
    }
    out += "}";
    return out;
}

std::string KVRRtfWriter::header(const Tables& tables) {
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl";
    std::vector<std::string> fonts = tables.fonts();
    if (fonts.empty()) fonts.emplace_back();
    for (size_t i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + std::to_string(i) + "\\fnil ";
        appendEscaped(out, fonts[i], true);
        out += ";}";
    }
    out += "}\n{\\colortbl;";
    for (const auto& c : tables.colors()) {
        out += "\\red" + std::to_string(c.red) + "\\green" + std::to_string(c.green) + "\\blue" +
               std::to_string(c.blue) + ";";
    }
    out += "}\n\\pard\\plain\n";
    return out;
}

std::string KVRRtfWriter::write(const std::vector<KVRTextRun>& runs) {
    Tables tables;
    for (const auto& run : runs) tables.note(run.style);
    std::string body;
    for (const auto& run : runs) body += group(run, tables);
    return header(tables) + body + kEnd;
}
