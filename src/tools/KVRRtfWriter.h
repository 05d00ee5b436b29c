#pragma once
// Styled runs as RTF 1.x in code page 1252: a font and a colour table, one group per run, \par per line.
// ASCII goes as is (braces and backslashes escaped); everything else as \uN? code units, so the file
// stays 7-bit and any reader finds every character.
//
// A writer object also serves a log that grows run by run: `document` fixes the tables for the runs so
// far, and `group` gives a later run's group when its font and colour are already in them, to be written
// in place of the closing `kEnd` (followed by `kEnd` again), so every write leaves a whole document.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/KVRTextRun.h"

class KVRRtfWriter {
public:
    static constexpr std::string_view kEnd = "}\n";

    static std::string write(const std::vector<KVRTextRun>& runs);

    // The whole document for `runs`; its tables stay for `group`.
    std::string document(const std::vector<KVRTextRun>& runs);
    // The group of `run`, or nothing when its font or colour is not in the tables yet.
    std::optional<std::string> group(const KVRTextRun& run) const;

private:
    std::string groupFor(const KVRTextRun& run, size_t font, size_t color) const;

    std::vector<std::string> fonts_;
    std::vector<KVRTextColor> colors_;
};
