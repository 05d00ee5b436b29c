/*
 * Writes, locks, reads back and checks recording notes. A note is made of "key=value" lines after
 * a versioned first line; `format` writes it and `parse` reads it back. `parse` rejects notes that
 * lack a kind or a capture, or that name a relative path. The constructor holds an exclusive flock
 * through its descriptor, and `interrupted` treats any note it can lock shared as abandoned, so
 * the lock itself tells a live client from a dead one.
 */
#include "record/KVRRecordingJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/KVRLog.h"
#include "app/KVRTextSplit.h"

namespace fs = std::filesystem;

namespace {
constexpr size_t kMaxNote = 16 * 1024;  // a note is a few lines; a larger file is not one

// Values are single lines; a line break in a launch value would forge a key.
std::string oneLine(std::string v) {
    std::replace(v.begin(), v.end(), '\n', ' ');
    std::replace(v.begin(), v.end(), '\r', ' ');
    return v;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns zero would loop forever, so it counts as a failure, like any error
        // other than EINTR.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> readNote(int fd) {
    struct stat st {};
    // The checks run on the opened descriptor, so the file that passes them is the one that gets
    // read: a regular file, owned by this user, of at most kMaxNote bytes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        static_cast<size_t>(st.st_size) > kMaxNote)
        return std::nullopt;
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A file that shrank after fstat ends early here and is refused rather than read short.
        if (n <= 0) return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return text;
}
}  // namespace

std::string KVRRecordingJournal::format(const Entry& e) {
    // Stored as whole seconds since the epoch; any fraction is lost.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(e.started.time_since_epoch()).count();
    std::string out = "kelvara-recording 1\n";
    out += "captured=" + oneLine(e.captured) + "\n";
    out += "mp4=" + oneLine(e.mp4) + "\n";
    out += "info=" + oneLine(e.info) + "\n";
    out += "final=" + oneLine(e.final) + "\n";
    out += "course=" + oneLine(e.courseKey) + "\n";
    out += "user=" + oneLine(e.userID) + "\n";
    out += "server=" + oneLine(e.server) + "\n";
    out += "title=" + oneLine(e.title) + "\n";
    out += "started=" + std::to_string(seconds) + "\n";
    out += std::string("kind=") + (e.onDemand ? "ondemand" : "manual") + "\n";
    return out;
}

std::optional<KVRRecordingJournal::Entry> KVRRecordingJournal::parse(const std::string& text) {
    const auto lines = kvr::split(text, "\n");
    if (lines.empty() || lines[0] != "kelvara-recording 1") return std::nullopt;
    Entry e;
    bool kind = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto eq = lines[i].find('=');
        if (eq == std::string::npos) continue;
        // Only the first '=' splits the line, so a value may contain '='. A key seen twice keeps
        // its last value, and unknown keys are skipped.
        const std::string key = lines[i].substr(0, eq), value = lines[i].substr(eq + 1);
        if (key == "captured")
            e.captured = value;
        else if (key == "mp4")
            e.mp4 = value;
        else if (key == "info")
            e.info = value;
        else if (key == "final")
            e.final = value;
        else if (key == "course")
            e.courseKey = value;
        else if (key == "user")
            e.userID = value;
        else if (key == "server")
            e.server = value;
        else if (key == "title")
            e.title = value;
        else if (key == "started")
            e.started = std::chrono::system_clock::time_point(std::chrono::seconds(kvr::leadingInteger(value)));
        else if (key == "kind") {
            kind = value == "ondemand" || value == "manual";
            e.onDemand = value == "ondemand";
        }
    }
    // Only absolute paths: a note names files to merge and delete.
    auto absolute = [](const std::string& p) {
        // An empty path passes, since mp4, info and final are each empty for one kind of
        // recording; otherwise the path must start with '/' and contain no "/../".
        return p.empty() || (p[0] == '/' && p.find("/../") == std::string::npos);
    };
    if (!kind || e.captured.empty() || !absolute(e.captured) || !absolute(e.mp4) || !absolute(e.info) ||
        !absolute(e.final))
        return std::nullopt;
    return e;
}

KVRRecordingJournal::KVRRecordingJournal(const Entry& entry) {
    const std::string path = pathFor(entry.captured);
    // O_NOFOLLOW refuses a symbolic link at the note's path, and mode 0600 keeps the note readable
    // by its owner only.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Each step runs only if the one before it succeeded; fsync puts the note on disk, so a crash
    // right after the constructor returns still finds it.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0 && writeAll(fd_, format(entry)) && ::fsync(fd_) == 0) return;
    KVRLog("recording : no journal at %s (%s); a crash would leave the capture unannounced", path.c_str(),
           std::strerror(errno));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

KVRRecordingJournal::~KVRRecordingJournal() {
    // Closing the descriptor releases the flock; the file itself stays.
    if (fd_ >= 0) ::close(fd_);
}

void KVRRecordingJournal::finished(const std::string& captured) {
    std::error_code ec;
    fs::remove(pathFor(captured), ec);
}

std::vector<KVRRecordingJournal::Entry> KVRRecordingJournal::interrupted(const std::string& folder) {
    std::vector<Entry> found;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string path = item.path().string();
        const std::string suffix = kSuffix;
        // Only names that end in ".journal" and are longer than the suffix alone count as notes.
        if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // Opened without following a link and without blocking. The shared lock fails while any
        // descriptor holds the exclusive lock, this process's own included, so this client's notes
        // are skipped too.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A running client holds its note.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const auto text = readNote(fd);
        ::close(fd);
        const auto entry = text ? parse(*text) : std::nullopt;
        // The note must describe the capture it sits beside, in this folder.
        if (!entry || fs::path(pathFor(entry->captured)).lexically_normal() != item.path().lexically_normal()) {
            KVRLog("recording : the journal %s is not readable; left alone", path.c_str());
            continue;
        }
        // A note is kept when its capture or its MP4 remains; with neither, nothing can be saved,
        // so the note is deleted.
        const bool left = fs::exists(entry->captured, ec) || (!entry->mp4.empty() && fs::exists(entry->mp4, ec));
        if (!left) {
            fs::remove(path, ec);
            continue;
        }
        found.push_back(*entry);
    }
    // Oldest first by start second; notes started within the same second come in no fixed order.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.started < b.started; });
    return found;
}
