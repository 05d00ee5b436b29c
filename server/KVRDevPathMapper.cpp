/*
 * Maps a backslash-separated server path to a location under the root folder by joining one
 * component at a time, matching each against existing entries without regard to case when its
 * exact spelling is missing, and refusing as soon as the splitter rejects the path or a component
 * is a symbolic link.
 */
#include "KVRDevPathMapper.h"

#include <algorithm>

#include "tools/KVRServerPath.h"

namespace fs = std::filesystem;

namespace {
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

KVRDevPathMapper::KVRDevPathMapper(fs::path root) : root_(std::move(root)) {}

KVRParseResult<fs::path> KVRDevPathMapper::map(std::string_view serverPath) const {
    using R = KVRParseResult<fs::path>;
    auto parts = KVRServerPath::components(serverPath);
    if (!parts) return R::refused(parts.reason());
    fs::path at = root_;
    for (const auto& part : *parts) {
        fs::path next = at / part;
        std::error_code ec;
        // The exact spelling always wins, so the folder is scanned only when that name is missing;
        // a request for "docs" then lands on an existing "Docs", while a new name keeps its own
        // case.
        if (!fs::exists(fs::symlink_status(next, ec)) && fs::is_directory(at, ec)) {
            for (const auto& entry : fs::directory_iterator(at, ec)) {
                const std::string name = entry.path().filename().string();
                if (sameIgnoringCase(name, part)) {
                    next = entry.path();
                    break;
                }
            }
        }
        // A link inside the data folder must not lead out of it.
        if (fs::is_symlink(fs::symlink_status(next, ec))) return R::refused("path crosses a symbolic link");
        at = next;
    }
    return at;
}
