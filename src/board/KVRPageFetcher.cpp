/*
 * Maps a sub-room and file name to a page URL and to a private cache folder per server and
 * sub-room. fetch checks the name, then makes the folder, then reuses a regular file already
 * there, or downloads into that path. Each failure is logged and yields nothing.
 */
#include "board/KVRPageFetcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "app/KVRLog.h"

KVRPageFetcher::KVRPageFetcher(Base base, CacheRoot cacheRoot, KVRHttpDownloadLimits limits)
    : base_(std::move(base)), cacheRoot_(std::move(cacheRoot)), limits_(limits) {}

bool KVRPageFetcher::isSafeFileName(const std::string& fileName) {
    // Any "..", even inside a longer name such as "a..b", is refused.
    if (fileName.empty() || fileName == "." || fileName.find("..") != std::string::npos) return false;
    for (unsigned char c : fileName)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

std::string KVRPageFetcher::pageURL(int64_t subRoomNo, const std::string& fileName) const {
    std::string base = base_ ? base_() : std::string();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/docfiles/sharedata/" + std::to_string(subRoomNo) + "/temp1/" +
           KVRHttpDownload::escapeComponent(fileName);
}

std::string KVRPageFetcher::serverKey() const {
    std::string base = base_ ? base_() : std::string();
    for (const char* scheme : {"http://", "https://"})
        if (base.starts_with(scheme)) base.erase(0, std::char_traits<char>::length(scheme));
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string key;
    for (unsigned char c : base) key += (std::isalnum(c) || c == '.' || c == '-') ? char(c) : '_';
    // "." and ".." are no folder of their own.
    if (key.empty() || key.find_first_not_of('.') == std::string::npos) key = "server";
    // Capped at 200 bytes to stay one short folder name.
    return key.substr(0, 200);
}

std::optional<std::string> KVRPageFetcher::cacheFolder(int64_t subRoomNo) const {
    // The root is expected to end with a slash; the parts are appended to it directly.
    auto root = cacheRoot_ ? cacheRoot_() : std::nullopt;
    if (!root) return std::nullopt;
    // Per server, then per sub-room: another deployment's sub-room of the same number has its own pages
    // under the same names.
    std::string folder = *root;
    for (const std::string& part : {serverKey(), std::to_string(subRoomNo)}) {
        folder += part;
        // EEXIST is accepted, so an existing folder is reused, but only after the checks below.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            KVRLog("Page cache not creatable : %s", folder.c_str());
            return std::nullopt;
        }
        // Somebody else's folder, or one opened up, could hand us pages we never fetched.
        struct stat st {};
        // lstat does not follow links, so a symlink fails S_ISDIR. The owner must be this user,
        // and there must be no group or other permission bits.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
            (st.st_mode & 0077) != 0) {
            KVRLog("Page cache refused (not a private folder of this user) : %s", folder.c_str());
            return std::nullopt;
        }
        folder += "/";
    }
    return folder;
}

std::optional<std::string> KVRPageFetcher::fetch(int64_t subRoomNo, const std::string& fileName) const {
    if (!isSafeFileName(fileName)) {
        KVRLog("Page image refused : the file name \"%.200s\" is not one plain name", fileName.c_str());
        return std::nullopt;
    }
    auto folder = cacheFolder(subRoomNo);
    if (!folder) return std::nullopt;
    const std::string path = *folder + fileName;
    struct stat st {};
    // A cached regular file is reused as it is; a symlink or any other kind of entry is not, and
    // the page is downloaded again.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;

    const std::string url = pageURL(subRoomNo, fileName);
    // The download writes straight to the cache path, bounded by limits_.
    auto result = KVRHttpDownload::get(url, path, limits_);
    if (!result.ok) {
        KVRLog("Page image not fetched from %.300s : %s", url.c_str(), result.error.c_str());
        return std::nullopt;
    }
    return path;
}
