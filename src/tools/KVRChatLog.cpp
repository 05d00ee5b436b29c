/*
 * Keeps the chat transcript as a record file of one line per run and builds the RTF transcript
 * from it. Each run is encoded as a text line (size, style flags, colour, escaped font family, a
 * tab, escaped text) and appended through KVRChatLogFile. reload reads back a bounded tail and
 * decodes it, first turning an earlier TXT.rtf into records when no record file exists. writeRtf
 * reads the records twice, once to collect fonts and colours for the RTF tables and once to write
 * each run's group, so the whole log is never held in memory.
 */
#include "tools/KVRChatLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "app/KVRLog.h"
#include "tools/KVRChatLogFile.h"
#include "tools/KVRRtfReader.h"
#include "tools/KVRRtfWriter.h"

namespace {
// Escaping backslash, newline, carriage return and tab keeps every record on one line with exactly
// one raw tab as the field separator; unescape reverses exactly these four.
void escapeInto(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out.push_back(c);
        }
    }
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // A backslash at the end, or before any other character, makes the field unreadable, so a
        // damaged record is dropped instead of guessed at.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\': out.push_back('\\'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            default: return std::nullopt;
        }
    }
    return out;
}

// The next space-separated number of the record, within [0, max].
std::optional<int> number(std::string_view& rest, int max) {
    // The number must be followed by a space: with rest "24 5 ..." and max 4096, 24 is taken and
    // rest then starts at "5". Negative values, trailing characters or values above max refuse the
    // field.
    const size_t end = rest.find(' ');
    if (end == std::string_view::npos) return std::nullopt;
    int v = -1;
    const auto r = std::from_chars(rest.data(), rest.data() + end, v);
    if (r.ec != std::errc() || r.ptr != rest.data() + end || v < 0 || v > max) return std::nullopt;
    rest.remove_prefix(end + 1);
    return v;
}
}  // namespace

std::string KVRChatLog::encode(const KVRTextRun& run) {
    const auto& s = run.style;
    // Style bits are bold 1, italic 2, underline 4 and strike 8, so a bold underlined run gives 5,
    // within decode's bound of 15. A red Arial run then reads "24 5 255 0 0 Arial", a tab,
    // "Hello", a newline.
    const int flags = (s.bold ? 1 : 0) | (s.italic ? 2 : 0) | (s.underline ? 4 : 0) | (s.strike ? 8 : 0);
    std::string line = std::to_string(s.fontSizeHalfPoints) + " " + std::to_string(flags) + " " +
                       std::to_string(s.color.red) + " " + std::to_string(s.color.green) + " " +
                       std::to_string(s.color.blue) + " ";
    escapeInto(line, s.fontFamily);
    line.push_back('\t');
    escapeInto(line, run.text);
    line.push_back('\n');
    return line;
}

std::optional<KVRTextRun> KVRChatLog::decode(std::string_view line) {
    // Only one trailing newline is dropped; the five numbers are then taken in the order encode
    // wrote them.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    KVRTextRun run;
    auto size = number(line, 4096);
    auto flags = number(line, 15);
    auto r = number(line, 255);
    auto g = number(line, 255);
    auto b = number(line, 255);
    if (!size || !flags || !r || !g || !b) return std::nullopt;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    auto family = unescape(line.substr(0, tab));
    // The writer escapes every tab, so a second one means two records ran together.
    if (line.find('\t', tab + 1) != std::string_view::npos) return std::nullopt;
    auto text = unescape(line.substr(tab + 1));
    // An empty text is refused, which matches append never writing one.
    if (!family || !text || text->empty()) return std::nullopt;
    run.style.fontSizeHalfPoints = *size;
    run.style.bold = *flags & 1;
    run.style.italic = *flags & 2;
    run.style.underline = *flags & 4;
    run.style.strike = *flags & 8;
    run.style.color = KVRTextColor{uint8_t(*r), uint8_t(*g), uint8_t(*b)};
    run.style.fontFamily = std::move(*family);
    run.text = std::move(*text);
    return run;
}

bool KVRChatLog::append(const KVRTextRun& run) {
    // An empty run counts as kept without touching the disk.
    if (run.text.empty()) return true;
    const bool ok = KVRChatLogFile::appendRecord(package_, encode(run));
    // loggedFailure_ limits the log message to once per object, while every failure is still
    // returned.
    if (!ok && !loggedFailure_) {
        KVRLog("Chat log : lines are no longer kept in %s", package_.c_str());
        loggedFailure_ = true;
    }
    return ok;
}

std::vector<KVRTextRun> KVRChatLog::reload(size_t maxBytes) {
    bool cut = false;
    auto records = KVRChatLogFile::loadRecordsTail(package_, maxBytes, &cut);
    if (!records) {
        // A log of an earlier client that kept only TXT.rtf: what it holds becomes the first records.
        auto rtf = KVRChatLogFile::load(package_);
        // A failed load becomes a refused parse result, so both kinds of failure reach the single
        // branch below with their reason.
        auto runs = rtf ? KVRRtfReader::read(*rtf) : KVRParseResult<std::vector<KVRTextRun>>::refused(rtf.reason());
        if (!runs) {
            KVRLog("No earlier chat log: %s", runs.reason().c_str());
            keepAside();
            return {};
        }
        // Each converted run is appended as a record, then the tail is read again from the new
        // file; if that still fails, the view starts empty.
        for (const auto& run : *runs) append(run);
        records = KVRChatLogFile::loadRecordsTail(package_, maxBytes, &cut);
        if (!records) return {};
    }
    // A record cut by a power loss would run into the next one appended. It is closed with a tab, which no
    // whole record ends in, so it stays one line that does not read, wherever the cut fell.
    if (!records->empty() && records->back() != '\n') KVRChatLogFile::appendRecord(package_, "\t\n");
    std::vector<KVRTextRun> runs;
    std::string_view rest = *records;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) break;  // a line being written
        // Lines that do not decode, the tab-closed cut record among them, are skipped.
        if (auto run = decode(rest.substr(0, nl))) runs.push_back(std::move(*run));
        rest.remove_prefix(nl + 1);
    }
    // A tail cut inside a message starts at the next one: after the first run that ends a line.
    if (cut) {
        size_t first = 0;
        while (first < runs.size() && (runs[first].text.empty() || runs[first].text.back() != '\n')) ++first;
        // first + 1 also drops the run that ends the line; when no run ends a line, every run
        // goes. For runs "A", "B\n", "C\n" only "C\n" remains.
        runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(std::min(first + 1, runs.size())));
    }
    return runs;
}

void KVRChatLog::keepAside() {
    // A TXT.rtf that could not be read would be replaced by the next save: it stays, under another name.
    const std::string rtf = package_ + "/" + KVRChatLogFile::kRtfName;
    struct stat st {};
    // Without a TXT.rtf (or when lstat fails) there is nothing to keep aside.
    if (::lstat(rtf.c_str(), &st) != 0) return;
    // The suffix is the file's modification time in whole seconds.
    const std::string aside = rtf + ".earlier-" + std::to_string(static_cast<long long>(st.st_mtime));
    if (::rename(rtf.c_str(), aside.c_str()) == 0)
        KVRLog("Earlier chat log kept as %s", aside.c_str());
    else
        KVRLog("Earlier chat log %s could not be kept aside", rtf.c_str());
}

bool KVRChatLog::writeRtf() const {
    KVRRtfWriter::Tables tables;
    size_t records = 0;
    // First pass: only decodable runs have their style noted, so the tables cover exactly the runs
    // written in the second pass.
    if (!KVRChatLogFile::forEachRecord(package_, [&](std::string_view line) {
            if (auto run = decode(line)) {
                tables.note(run->style);
                ++records;
            }
        }))
        return false;
    // With no readable record, the existing TXT.rtf is left as it is.
    if (records == 0) return false;
    return KVRChatLogFile::save(package_, [&](const KVRChatLogFile::Writer& write) {
        bool ok = write(KVRRtfWriter::header(tables));
        // Once a write fails, the remaining lines are skipped; the result is false if reading or
        // writing failed, and save then removes its temporary file.
        ok = KVRChatLogFile::forEachRecord(package_,
                                           [&](std::string_view line) {
                                               if (!ok) return;
                                               if (auto run = decode(line))
                                                   ok = write(KVRRtfWriter::group(*run, tables));
                                           }) &&
             ok;
        // The closing part is written only after every group succeeded.
        return ok && write(KVRRtfWriter::kEnd);
    });
}
