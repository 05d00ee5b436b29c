/*
 * Turns framed file server requests from one connection into replies and filesystem actions.
 * received feeds bytes to the framer, hands each complete request to handle, and builds a reply
 * unless a fault withholds it. handle checks the fault switches first, then maps the client's
 * paths through the path mapper and dispatches by command. An upload runs as beginUpload, then
 * appendData once per FileData part, then endUpload; the open descriptor, the hidden temp path and
 * the target are session state between those calls. discardUpload resets that state; it is called
 * on failure, on a new begin and on destruction.
 */
#include "KVRDevFileSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>

#include "KVRDevLog.h"
#include "app/KVRUtf16.h"

namespace fs = std::filesystem;
using Cmd = KVRFileServerCommand;
using Msg = KVRFileServerMessage;

namespace {
// Each UTF-16 unit is written low byte first, e.g. 'A' (0x0041) becomes 41 00.
void appendUnits(std::vector<uint8_t>& out, std::string_view utf8) {
    for (char16_t u : kvr::utf8ToUtf16(utf8)) {
        out.push_back(static_cast<uint8_t>(u & 0xff));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
}

std::string dateText(fs::file_time_type t) {
    // The file clock's epoch is its own: carry the distance from now over to the system clock.
    const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        t - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    const std::time_t tt = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}
}  // namespace

KVRDevFileSession::KVRDevFileSession(const KVRDevPathMapper& mapper, KVRDevFaults& faults)
    : mapper_(mapper), faults_(faults) {}

KVRDevFileSession::~KVRDevFileSession() { discardUpload(); }

KVRDevFileSession::Output KVRDevFileSession::received(std::span<const uint8_t> bytes) {
    Output out;
    std::vector<Msg> requests;
    // Requests framed before an error in the stream are still answered; the framer's refusal is
    // acted on only after them.
    auto framed = framer_.feed(bytes, requests);
    for (const auto& request : requests) {
        uint16_t status = Msg::kStatusOk;
        std::vector<uint8_t> payload;
        bool close = false;
        const bool reply = handle(request, status, payload, close);
        if (reply) out.replies.push_back(Msg::build(static_cast<Cmd>(request.command), status, payload));
        // Once a command asks for a close, the remaining framed requests are not handled and the
        // framing error is not logged.
        if (close) {
            out.close = true;
            return out;
        }
    }
    if (!framed) {
        KVRDevLog("file: request stream refused (%s); closing", framed.reason().c_str());
        out.close = true;
    }
    return out;
}

bool KVRDevFileSession::handle(const Msg& request, uint16_t& status, std::vector<uint8_t>& payload, bool& close) {
    if (!Msg::knownCommand(request.command)) {
        KVRDevLog("file: unknown command %u; closing", request.command);
        close = true;
        return false;
    }
    const auto command = static_cast<Cmd>(request.command);
    auto ok = [&](bool done) {
        // Failure is status 1 and success is kStatusOk. The return value only decides whether a
        // reply is sent, so a dropped reply still leaves the command's effects in place.
        status = done ? Msg::kStatusOk : 1;
        return !faults_.dropsFileReply(request.command);
    };
    // A forced failure skips the command's work; for EndUpload it also discards the upload, so its
    // temp file does not linger.
    if (faults_.failsFileReply(request.command)) {
        if (command == Cmd::EndUpload) discardUpload();
        return ok(false);
    }
    if (command == Cmd::FileData) {
        const bool written = appendData(request.payload);
        const int closeAfter = faults_.fileCloseAfterParts();
        // parts_ counts FileData requests since the last discard, which includes each beginUpload.
        // With a limit of 3, the third part is still written, then the connection closes without a
        // reply.
        if (closeAfter > 0 && ++parts_ >= closeAfter) {
            close = true;
            return false;
        }
        return ok(written);
    }
    if (command == Cmd::EndUpload) return ok(endUpload());
    if (command == Cmd::RenameFile) {
        auto paths = Msg::parseRename(request.payload);
        if (!paths) {
            KVRDevLog("file: rename refused: %s", paths.reason().c_str());
            return ok(false);
        }
        auto from = mapper_.map(paths->first), to = mapper_.map(paths->second);
        std::error_code ec;
        // Refused when either path cannot be mapped, the source is missing, or the destination
        // already exists, so a rename never overwrites.
        if (!from || !to || !fs::exists(*from, ec) || fs::exists(*to, ec)) {
            KVRDevLog("file: rename of %.200s to %.200s refused", paths->first.c_str(), paths->second.c_str());
            return ok(false);
        }
        fs::create_directories(to->parent_path(), ec);
        fs::rename(*from, *to, ec);
        return ok(!ec);
    }
    auto text = Msg::parsePath(request.payload);
    // A payload that does not parse carries its reason into the same refusal log as a path the
    // mapper rejects.
    auto local = text ? mapper_.map(*text) : KVRParseResult<fs::path>::refused(text.reason());
    if (!local) {
        KVRDevLog("file: command %u refused: %s", request.command, local.reason().c_str());
        // A refused BeginUpload still drops any earlier upload, so later FileData parts are not
        // appended to it.
        if (command == Cmd::BeginUpload) discardUpload();
        return ok(false);
    }
    std::error_code ec;
    switch (command) {
        case Cmd::BeginUpload: return ok(beginUpload(local->string()));
        case Cmd::FolderList: payload = listing(*local); return ok(true);
        case Cmd::CreateFolder: fs::create_directories(*local, ec); return ok(fs::is_directory(*local, ec));
        case Cmd::DeleteFile:
            // symlink_status makes a dangling link count as existing, and remove_all then removes
            // the link itself, not its target.
            if (!fs::exists(fs::symlink_status(*local, ec))) return ok(false);
            fs::remove_all(*local, ec);
            return ok(!ec);
        default: return ok(false);
    }
}

bool KVRDevFileSession::beginUpload(const std::string& path) {
    discardUpload();
    target_ = path;
    std::error_code ec;
    fs::create_directories(target_.parent_path(), ec);
    if (fs::is_directory(target_, ec)) {
        KVRDevLog("file: upload target %s is a folder", path.c_str());
        return false;
    }
    std::random_device rd;
    std::string name = ".";  // appended piece by piece: GCC 12 warns falsely of overlap on "." + string
    name.append(target_.filename().string()).append(".part-").append(std::to_string(rd()));
    temp_ = target_.parent_path() / name;
    // O_EXCL together with the random suffix makes the open fail rather than reuse an existing
    // file of that name.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    uploadFailed_ = fd_ < 0;
    if (fd_ < 0) KVRDevLog("file: cannot open %s for an upload", temp_.c_str());
    return fd_ >= 0;
}

bool KVRDevFileSession::appendData(std::span<const uint8_t> data) {
    // After a failed write, every later part is refused until the upload is ended or discarded.
    if (fd_ < 0 || uploadFailed_) return false;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        // A short write continues from where it stopped; zero or a negative result marks the whole
        // upload as failed.
        if (n <= 0) {
            KVRDevLog("file: writing %s failed", temp_.c_str());
            uploadFailed_ = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool KVRDevFileSession::endUpload() {
    if (fd_ < 0 || uploadFailed_) {
        discardUpload();
        return false;
    }
    // The data is flushed before the rename, so the target name only ever points to complete data;
    // if the flush fails, the target is left untouched and the temp file is removed.
    const bool synced = ::fsync(fd_) == 0;
    ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    if (synced) fs::rename(temp_, target_, ec);
    if (!synced || ec) {
        KVRDevLog("file: storing %s failed", target_.c_str());
        fs::remove(temp_, ec);
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}

void KVRDevFileSession::discardUpload() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    uploadFailed_ = false;
    parts_ = 0;
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
}

std::vector<uint8_t> KVRDevFileSession::listing(const fs::path& folder) {
    std::vector<uint8_t> out;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    if (fs::is_directory(folder, ec))
        for (const auto& e : fs::directory_iterator(folder, ec)) entries.push_back(e);
    // Sorting by path keeps the listing order stable across calls.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        // Hidden entries are left out, including the part files of uploads in progress.
        if (name.empty() || name[0] == '.') continue;
        const bool folder = e.is_directory(ec);
        // When the size cannot be read, the error code is set and 0 is written instead.
        const uintmax_t size = folder ? 0 : e.file_size(ec);
        std::vector<uint8_t> record;
        appendUnits(record, std::string(folder ? "1" : "0") + "\x01" + name + "\x01" + std::to_string(ec ? 0 : size) +
                                "\x01" + dateText(e.last_write_time(ec)) + "\x02");
        // The extra 2 reserves room for the final zero unit, so the full reply never exceeds
        // kMaxReplyPayload; entries past the cap are left out without notice.
        if (out.size() + record.size() + 2 > Msg::kMaxReplyPayload) break;
        out.insert(out.end(), record.begin(), record.end());
    }
    out.insert(out.end(), {0, 0});
    return out;
}
