/*
 * Stores a capture as the first free ScreenCapture<n>.png in a folder. It tries n = 1, 2, … and
 * lets open with O_EXCL decide which names are free. If ScreenCapture1 and ScreenCapture2 exist,
 * ScreenCapture3 is created. An open error other than EEXIST ends the search, and a failed write
 * or close removes the file.
 */
#include "video/KVRScreenCaptureFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/KVRLog.h"

namespace {
// Far more captures than a lecture makes; past it the folder is taken to be unusable.
constexpr int kLastNumber = 100000;

// write may write fewer bytes than asked, so it loops. EINTR is retried, and a zero result or any
// other error gives false.
bool writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

std::optional<std::string> KVRScreenCaptureFile::write(const std::string& folder, std::span<const uint8_t> png) {
    if (folder.empty() || png.empty()) {
        KVRLog("screen capture: nothing to write (folder %s, %zu bytes)", folder.c_str(), png.size());
        return std::nullopt;
    }
    for (int n = 1; n <= kLastNumber; ++n) {
        const std::string path = folder + "ScreenCapture" + std::to_string(n) + ".png";
        // O_NOFOLLOW refuses a symbolic link as the last path component, and mode 0600 leaves the
        // file to its owner only.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            KVRLog("screen capture: cannot create %s: %s", path.c_str(), std::strerror(errno));
            return std::nullopt;
        }
        const bool written = writeAll(fd, png);
        // The file is closed before the result is checked, so the descriptor is released on both
        // paths.
        const bool closed = ::close(fd) == 0;
        if (written && closed) return path;
        KVRLog("screen capture: cannot write %s: %s", path.c_str(), std::strerror(errno));
        ::unlink(path.c_str());
        return std::nullopt;
    }
    KVRLog("screen capture: no free file name in %s", folder.c_str());
    return std::nullopt;
}
