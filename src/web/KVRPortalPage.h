#pragma once
// The learning portal's pages (learning status, poll results): which server request names the page,
// the address its reply gives, and the form body the page is posted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/KVRParseResult.h"

class KVRConfig;

namespace KVRPortalPage {
enum class Kind : int64_t { LearningStatus = 0, PollResultLecturer = 1, PollResultStudent = 2 };

// The page kind a caller's number names; nothing for any other number.
std::optional<Kind> kindFromNumber(int64_t number);
// The localized window title's key.
const char* titleKey(Kind kind);

// The reply's payload: pieces split at 0x02, the first split at 0x01 into host, path and port →
// "http://host:port/path". Fewer than three fields, an empty host or a port that is not 1..65535 is refused.
KVRParseResult<std::string> addressFromReply(std::string_view payload);

// The launch parameters as the portal reads them; values go in unencoded, quotes and all.
std::string formBody(const KVRConfig& config);
}  // namespace KVRPortalPage
