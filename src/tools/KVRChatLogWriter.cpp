/*
 * Keeps TXT.rtf open after a whole rewrite so later runs can be patched in at its end. rewrite
 * saves the full document through KVRChatLogFile, reopens the renamed file and records its size.
 * append writes the run's group over the closing part and then the closing part again. When the
 * file is not open, the run's style is not in the tables, or a write fails, append falls back to
 * rewriting every run.
 */
#include "tools/KVRChatLogWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/KVRLog.h"
#include "tools/KVRChatLogFile.h"

KVRChatLogWriter::KVRChatLogWriter(std::string package) : package_(std::move(package)) {}

KVRChatLogWriter::~KVRChatLogWriter() { close(); }

void KVRChatLogWriter::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool KVRChatLogWriter::rewrite(const std::vector<KVRTextRun>& runs) {
    close();
    const std::string text = rtf_.document(runs);
    if (!KVRChatLogFile::save(package_, text)) return false;
    const std::string path = package_ + "/" + KVRChatLogFile::kRtfName;
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // What was just renamed into place, unless someone swapped it meanwhile.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(text.size())) {
        KVRLog("Chat log not kept open for appending : %s", path.c_str());
        close();
        return false;
    }
    size_ = st.st_size;
    return true;
}

bool KVRChatLogWriter::append(const KVRTextRun& run, const std::vector<KVRTextRun>& all) {
    const auto group = fd_ >= 0 ? rtf_.group(run) : std::nullopt;
    if (!group) return rewrite(all);
    std::string bytes = *group;
    bytes += KVRRtfWriter::kEnd;
    // The closing part's length back from the end: for an n-byte closing part the group starts at
    // size_ - n, and size_ then grows by the bytes written.
    const off_t at = static_cast<off_t>(size_ - static_cast<long long>(KVRRtfWriter::kEnd.size()));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            KVRLog("Chat log append failed (%s); writing it whole", std::strerror(errno));
            return rewrite(all);
        }
        done += static_cast<size_t>(n);
    }
    size_ = at + static_cast<long long>(bytes.size());
    return true;
}
