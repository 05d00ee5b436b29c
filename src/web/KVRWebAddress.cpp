/*
 * Checks for addresses of the shared web page: normalizing typed text, deciding which addresses
 * may be opened or announced, and comparing two addresses without their fragment.
 */
#include "web/KVRWebAddress.h"

#include <cctype>

namespace KVRWebAddress {

std::optional<std::string> normalizeTyped(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.substr(0, 4) != "http") return "http://" + std::string(text);
    return std::string(text);
}

namespace {
std::string lowerScheme(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos) return {};
    std::string scheme;
    for (char c : address.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}
}  // namespace

KVRParseResult<std::string> checkShareable(std::string_view address) {
    using R = KVRParseResult<std::string>;
    if (address.empty()) return R::refused("empty address");
    if (address.size() > kMaxLength) return R::refused("address longer than " + std::to_string(kMaxLength) + " bytes");
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return R::refused("control character in address");
    }
    const auto scheme = lowerScheme(address);
    if (scheme != "http" && scheme != "https")
        return R::refused("scheme \"" + (scheme.empty() ? std::string("(none)") : scheme) + "\" is not http(s)");
    const auto rest = address.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//" || rest.size() == 2 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#')
        return R::refused("address has no host");
    return std::string(address);
}

bool sameDocument(std::string_view a, std::string_view b) {
    // Cut at the first '#': "a#1" and "a#2" match, as do "a" and "a#2".
    const auto cut = [](std::string_view s) { return s.substr(0, s.find('#')); };
    return cut(a) == cut(b);
}

}  // namespace KVRWebAddress
