#pragma once
// Page addresses of the shared web area: what the owner types, and which addresses may be opened or
// announced at all. Received addresses come from other participants, so only plain web pages pass.
#include <optional>
#include <string>
#include <string_view>

#include "app/KVRParseResult.h"

namespace KVRWebAddress {
// Longest address accepted from the network or the address field.
inline constexpr size_t kMaxLength = 8192;

// The address field's text as an address to open: empty → nothing; a text not starting with exactly
// "http" (case-sensitive) gets "http://" in front; anything else is kept as typed.
std::optional<std::string> normalizeTyped(std::string_view text);

// The address when it may be opened or announced: an http or https scheme (any case), a host part,
// no control characters, at most kMaxLength bytes. Otherwise the reason, for the log.
KVRParseResult<std::string> checkShareable(std::string_view address);

// True when both name the same document and differ at most in the fragment (an in-page jump).
bool sameDocument(std::string_view a, std::string_view b);
}  // namespace KVRWebAddress
