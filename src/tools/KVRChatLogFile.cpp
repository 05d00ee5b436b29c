/*
 * Reads and writes the chat log package on disk with POSIX calls. Every entry point first checks
 * that the package is a directory of this user with no group or other permission bits, looked up
 * without following a link. TXT.rtf is replaced by writing a fresh temporary file, syncing it and
 * renaming it over the target. The record file is appended to in place, read back as a bounded
 * tail, or streamed line by line. Failures come back as false or as a refused result with its
 * reason, and many are also logged.
 */
#include "tools/KVRChatLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "app/KVRFileNamePart.h"
#include "app/KVRLog.h"

namespace {

using Text = KVRParseResult<std::string>;

// The package must be this user's own folder, closed to others, and not a link to somewhere else.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat does not follow a final link, so a link to a directory fails S_ISDIR; mode bits 0077
    // are group and other access.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0077) == 0;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        // An interrupted write is retried; a zero-byte write counts as failure so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool makePrivateFolder(const std::string& package) {
    // EEXIST is accepted because the check below decides whether an existing entry may be used.
    if (::mkdir(package.c_str(), 0700) != 0 && errno != EEXIST) {
        KVRLog("Chat log package not creatable : %s (%s)", package.c_str(), std::strerror(errno));
        return false;
    }
    if (!isPrivateFolder(package)) {
        KVRLog("Chat log package refused (not a private folder of this user) : %s", package.c_str());
        return false;
    }
    return true;
}

// The package's record file for reading, when it is a plain file of this user's private package.
int openRecords(const std::string& package, std::string* why) {
    if (!isPrivateFolder(package)) {
        *why = "no private chat log package at " + package;
        return -1;
    }
    const std::string path = package + "/" + KVRChatLogFile::kRecordsName;
    // O_NOFOLLOW refuses a link in place of the file and O_NONBLOCK keeps a FIFO from blocking the
    // open; fstat then refuses anything that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = path + " is not a plain file";
        return -1;
    }
    return fd;
}

}  // namespace

// For folder "t/", key "ABC" and 1700 seconds the package is "t/ABCchat1700.rtf"; the folder must
// end in a separator because nothing is inserted after it.
Text KVRChatLogFile::packagePath(const std::string& folder, const std::string& courseKey, int64_t openingSeconds) {
    if (courseKey.empty()) return Text::refused("no course key");
    if (!kvr::isFileNamePart(courseKey)) {
        return Text::refused("course key would leave the temporary folder");
    }
    if (folder.empty() || folder.back() != '/') return Text::refused("no temporary folder");
    return folder + courseKey + "chat" + std::to_string(openingSeconds) + ".rtf";
}

bool KVRChatLogFile::save(const std::string& package, std::string_view contents) {
    return save(package, [contents](const Writer& write) { return write(contents); });
}

bool KVRChatLogFile::save(const std::string& package, const std::function<bool(const Writer& write)>& produce) {
    if (!makePrivateFolder(package)) return false;
    std::random_device rd;
    // The random suffix with O_EXCL below makes the open fail instead of reusing any file already
    // at that name; the leading dot hides it from plain listings.
    const std::string temp = package + "/." + kRtfName + "." + std::to_string(rd()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        KVRLog("Chat log not writable : %s (%s)", temp.c_str(), std::strerror(errno));
        return false;
    }
    // fsync before the rename makes the new contents durable before they replace the old file, so
    // a crash leaves the old or the new TXT.rtf whole.
    const bool written = produce([fd](std::string_view piece) { return writeAll(fd, piece); }) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    const std::string target = package + "/" + kRtfName;
    // On any failure the temporary file is removed and the target stays untouched, since the
    // rename is the only step that changes it.
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        KVRLog("Chat log not saved : %s (%s)", target.c_str(), std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself lasts only once the folder is on disk.
    if (const int dir = ::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

Text KVRChatLogFile::load(const std::string& package) {
    if (!isPrivateFolder(package)) return Text::refused("no private chat log package at " + package);
    const std::string path = package + "/" + kRtfName;
    // O_NONBLOCK: a planted FIFO must not hang the start; it is refused below as not a plain file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Text::refused(path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Text::refused(path + " is not a plain file");
    }
    // The size check before reading refuses a large file at once; the check inside the loop covers
    // growth during the read.
    if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        ::close(fd);
        return Text::refused(path + " is larger than 8 MiB");
    }
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return Text::refused(path + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        // The file may grow while it is read.
        if (out.size() > kMaxFileSize) {
            ::close(fd);
            return Text::refused(path + " is larger than 8 MiB");
        }
    }
    ::close(fd);
    return out;
}

bool KVRChatLogFile::appendRecord(const std::string& package, std::string_view line) {
    if (!makePrivateFolder(package)) return false;
    const std::string path = package + "/" + kRecordsName;
    // O_APPEND puts each write at the current end of the file; the file is opened and closed once
    // per record.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        KVRLog("Chat log record not written : %s (%s)", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = writeAll(fd, line);
    ::close(fd);
    if (!written) KVRLog("Chat log record not written : %s (%s)", path.c_str(), std::strerror(errno));
    return written;
}

Text KVRChatLogFile::loadRecordsTail(const std::string& package, size_t maxBytes, bool* cut) {
    std::string why;
    const int fd = openRecords(package, &why);
    if (fd < 0) return Text::refused(why);
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<uint64_t>(st.st_size);
    // For a 10000-byte file and maxBytes 4096, reading starts at 5904 and cut is set; a file no
    // larger than maxBytes is read whole.
    const uint64_t from = size > maxBytes ? size - maxBytes : 0;
    if (cut) *cut = from > 0;
    std::string out(static_cast<size_t>(size - from), '\0');
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        // A file that got shorter ends the read early; the resize below drops the unread zeros.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    // A tail that starts inside a line starts after it.
    if (from > 0) {
        const size_t nl = out.find('\n');
        // With no newline anywhere in the tail, the result is empty.
        out.erase(0, nl == std::string::npos ? out.size() : nl + 1);
    }
    return out;
}

bool KVRChatLogFile::forEachRecord(const std::string& package, const std::function<void(std::string_view)>& line) {
    std::string why;
    const int fd = openRecords(package, &why);
    if (fd < 0) return false;
    std::string pending;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t start = 0;
        // Every complete line in the buffer is handed over; the view points into pending, so it is
        // valid only during the callback.
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            line(std::string_view(pending).substr(start, nl - start));
        // What follows the last newline waits for the next read; a final line without a newline is
        // never handed over.
        pending.erase(0, start);
        // No record is this long; a file that says otherwise is not ours, and is not held whole either.
        if (pending.size() > kMaxFileSize) pending.clear();
    }
    ::close(fd);
    return true;
}
