/*
 * Checks server names and paths: `checkName` refuses names that could leave their folder or break
 * a path, and `components` splits a '\' path and checks every part, refusing the whole path when
 * one part fails.
 */
#include "tools/KVRServerPath.h"

#include "app/KVRTextSplit.h"

KVRParseResult<std::string> KVRServerPath::checkName(std::string_view name) {
    using R = KVRParseResult<std::string>;
    if (name.empty()) return R::refused("empty name");
    if (name == "." || name == "..") return R::refused("name \"" + std::string(name) + "\" leads elsewhere");
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes are checked one by one, so a UTF-8 name passes, since every byte of a multi-byte
        // character is 0x80 or above.
        if (u < 0x20 || u == 0x7f) return R::refused("name contains a control character");
        if (c == '/' || c == '\\') return R::refused("name contains a path separator");
    }
    // Only an ASCII letter followed by ':' counts as a drive: "C:x" is refused and "1:x" passes.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return R::refused("name starts with a drive letter");
    return std::string(name);
}

KVRParseResult<std::vector<std::string>> KVRServerPath::components(std::string_view path) {
    using R = KVRParseResult<std::vector<std::string>>;
    std::vector<std::string> parts = kvr::split(path, "\\");
    for (const auto& p : parts) {
        auto ok = checkName(p);
        if (!ok) return R::refused("path \"" + std::string(path.substr(0, 200)) + "\": " + ok.reason());
    }
    return parts;
}
