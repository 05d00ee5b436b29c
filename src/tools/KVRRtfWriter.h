#pragma once
// Styled runs as RTF 1.x in code page 1252: a font and a colour table, one group per run, \par per line.
// ASCII goes as is (braces and backslashes escaped); everything else as \uN? code units, so the file
// stays 7-bit and any reader finds every character.
#include <string>
#include <vector>

#include "tools/KVRTextRun.h"

class KVRRtfWriter {
public:
    static std::string write(const std::vector<KVRTextRun>& runs);

    // The font and colour tables, for a document written in pieces: every run is noted first, then the
    // header and one group per run are written. Past kMaxEntries fonts or colours the rest show in the
    // first font and the automatic colour, so that a flood of colours cannot grow the table without end.
    class Tables {
    public:
        static constexpr size_t kMaxEntries = 256;
        void note(const KVRTextStyle& style);
        size_t font(const std::string& family) const;
        size_t color(const KVRTextColor& color) const;  // 0: the automatic colour
        const std::vector<std::string>& fonts() const { return fonts_; }
        const std::vector<KVRTextColor>& colors() const { return colors_; }

    private:
        std::vector<std::string> fonts_;
        std::vector<KVRTextColor> colors_;
    };
    // Everything before the first group.
    static std::string header(const Tables& tables);
    static std::string group(const KVRTextRun& run, const Tables& tables);
    // What closes the document.
    static constexpr const char* kEnd = "}\n";
};
