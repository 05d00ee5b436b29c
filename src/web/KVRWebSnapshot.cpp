/*
 * Sizes, titles and stores the page photographs that go on the board. captureSize clamps a page to
 * kMaxHeight each way and then to kMaxPixels. pageTitle turns a title the page chose into one fit
 * to show and send. write stores the PNG bytes under a fresh name in the snapshot folder and never
 * replaces a file already there.
 */
#include "web/KVRWebSnapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "app/KVRLog.h"

namespace KVRWebSnapshot {

std::optional<Size> captureSize(int contentWidth, int contentHeight) {
    if (contentWidth <= 0 || contentHeight <= 0) return std::nullopt;
    Size s{std::min(contentWidth, kMaxHeight), std::min(contentHeight, kMaxHeight)};
    // Example: a 20000 × 30000 page is first clamped to 16384 × 16384, about 268 million pixels,
    // so the height becomes 32000000 / 16384 = 1953; the width stays and the bottom of the page is
    // dropped.
    if (int64_t(s.width) * s.height > kMaxPixels) s.height = static_cast<int>(kMaxPixels / s.width);
    return s;
}

std::string pageTitle(std::string_view title) {
    std::string out;
    for (unsigned char c : title) out += (c < 0x20 || c == 0x7F) ? ' ' : char(c);
    if (out.size() > kMaxTitleBytes) {
        // Backs up over UTF-8 continuation bytes. If a three-byte character starts at byte 198,
        // bytes 200 and 199 are skipped, and the cut falls at 198, dropping the whole character.
        size_t end = kMaxTitleBytes;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;  // not inside a character
        out.resize(end);
    }
    if (out.find_first_not_of(' ') == std::string::npos) return "Untitled page";
    return out;
}

namespace {
// Loops until every byte is out, since write may take only part of the buffer. An interrupted call
// is retried; an error or a zero-byte write gives false.
bool writeAll(int fd, std::span<const uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data = data.subspan(static_cast<size_t>(n));
    }
    return true;
}
constexpr int kLastSuffix = 999;
}  // namespace

std::optional<std::string> write(const std::string& folder, int64_t seconds, std::span<const uint8_t> png) {
    if (folder.empty() || png.empty()) {
        KVRLog("web snapshot: nothing to write (folder \"%s\", %zu bytes)", folder.c_str(), png.size());
        return std::nullopt;
    }
    for (int n = 1; n <= kLastSuffix; ++n) {
        // The folder is joined as given, so it must end with '/'. For second 42 the names tried
        // are 42.png, then 42-2.png, and so on up to 42-999.png.
        const std::string path =
            folder + std::to_string(seconds) + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".png";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Only a name that is already taken moves on to the next suffix; any other failure to
            // create the file ends the attempt.
            if (errno == EEXIST) continue;
            KVRLog("web snapshot: cannot create %s: %s", path.c_str(), std::strerror(errno));
            return std::nullopt;
        }
        const bool written = writeAll(fd, png);
        const bool closed = ::close(fd) == 0;
        if (written && closed) return path;
        KVRLog("web snapshot: cannot write %s: %s", path.c_str(), std::strerror(errno));
        ::unlink(path.c_str());
        return std::nullopt;
    }
    KVRLog("web snapshot: no free file name for second %lld in %s", static_cast<long long>(seconds), folder.c_str());
    return std::nullopt;
}

}  // namespace KVRWebSnapshot
