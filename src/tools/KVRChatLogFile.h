#pragma once
// The chat log on disk: a package folder "<folder><course>chat<opening time>.rtf" holding the transcript
// as "TXT.rtf". The folder is private to the user; the rules here still keep anyone else
// from planting, redirecting or swapping the file: the package must be a folder of this user that only
// the user can enter, the file is written beside and renamed into place, and it is read only when it
// is a plain file of sane size.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/KVRParseResult.h"

class KVRChatLogFile {
public:
    static constexpr size_t kMaxFileSize = 8 * 1024 * 1024;
    static constexpr const char* kRtfName = "TXT.rtf";

    // The package path for a course key and an opening time in whole seconds since 1970; refused when
    // the key is empty or is not a plain file name part (a separator or a NUL in it).
    static KVRParseResult<std::string> packagePath(const std::string& folder, const std::string& courseKey,
                                                   int64_t openingSeconds);

    // Writes `contents` as the package's TXT.rtf, replacing an earlier one whole. False (and logged) on
    // any failure; an earlier file then stays as it was.
    static bool save(const std::string& package, std::string_view contents);
    // The same, with the contents handed piece by piece to `write` (which says whether the piece was
    // written), so a long log is never held whole.
    using Writer = std::function<bool(std::string_view)>;
    static bool save(const std::string& package, const std::function<bool(const Writer& write)>& produce);
    // The package's TXT.rtf; refused when missing, not a plain file, larger than 8 MiB or unreadable.
    static KVRParseResult<std::string> load(const std::string& package);

    // Every line shown in the chat, one record per line, kept beside TXT.rtf as it is shown: the file the
    // log is written from, whatever its length, and the one a restarted client reloads its view from.
    static constexpr const char* kRecordsName = "TXT.records";
    // Appends one line (making the private package when needed); false (logged once) on failure.
    static bool appendRecord(const std::string& package, std::string_view line);
    // At most the last `maxBytes` of the records, from the first whole line on; refused when missing.
    // `cut`, when given, tells whether earlier records were left out.
    static KVRParseResult<std::string> loadRecordsTail(const std::string& package, size_t maxBytes,
                                                       bool* cut = nullptr);
    // Hands every line of the records to `line`, a piece of the file at a time; false when unreadable.
    static bool forEachRecord(const std::string& package, const std::function<void(std::string_view)>& line);
};
