#pragma once
// The chat log on disk: a package folder "<folder><course>chat<opening time>.rtf" holding the transcript
// as "TXT.rtf". The folder is the user's private temporary folder, so the rules here keep anyone else
// from planting, redirecting or swapping the file: the package must be a folder of this user that only
// the user can enter, the file is written beside and renamed into place, and it is read only when it
// is a plain file of sane size.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/KVRParseResult.h"

class KVRChatLogFile {
public:
    static constexpr size_t kMaxFileSize = 8 * 1024 * 1024;
    static constexpr const char* kRtfName = "TXT.rtf";

    // The package path for a course key and an opening time in whole seconds since 1970; refused when
    // the key is empty or would leave the folder (a '/' or a NUL).
    static KVRParseResult<std::string> packagePath(const std::string& folder, const std::string& courseKey,
                                                   int64_t openingSeconds);

    // Writes `contents` as the package's TXT.rtf, replacing an earlier one whole. False (and logged) on
    // any failure; an earlier file then stays as it was.
    static bool save(const std::string& package, std::string_view contents);
    // The package's TXT.rtf; refused when missing, not a plain file, larger than 8 MiB or unreadable.
    static KVRParseResult<std::string> load(const std::string& package);
};
