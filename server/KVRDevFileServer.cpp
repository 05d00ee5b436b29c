/*
 * Serves the file port. Each accepted socket gets a FileConnection that stays alive only through
 * the shared_from_this copy held by its pending asio handler. sniff and decide read the opening
 * bytes until they match HTTP (handed to the HTTP server), the file magic (fed to a
 * KVRDevFileSession) or neither (closed). After that, read, handle and writeNext take turns: the
 * replies to each read are shaped by the write faults, optionally delayed, and written in order,
 * and only then is the next read issued or the socket closed. Constructing the server first
 * removes upload part files left under the root.
 */
#include "KVRDevFileServer.h"

#include <array>
#include <cstring>
#include <deque>
#include <memory>

#include "KVRDevFileSession.h"
#include "KVRDevHttpServer.h"
#include "KVRDevLog.h"

using asio::ip::tcp;

namespace {
// All eight bytes, including the trailing NUL, must match.
constexpr char kMagic[8] = {'Q', 'R', 'V', 'F', 'I', 'L', 'E', 0};

class FileConnection : public std::enable_shared_from_this<FileConnection> {
public:
    FileConnection(tcp::socket s, const KVRDevPathMapper& mapper, KVRDevFaults& faults, KVRDevHttpServer* http)
        : socket_(std::move(s)), timer_(socket_.get_executor()), faults_(faults), http_(http),
          session_(mapper, faults) {}

    void start() { sniff(); }

private:
    // Reads until the first bytes tell the protocol apart.
    void sniff() {
        // Reads into the unused tail of buf_, so bytes from earlier sniff reads stay in front and
        // have_ counts all of them.
        socket_.async_read_some(asio::buffer(buf_.data() + have_, buf_.size() - have_),
                                [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                                    // On an error no new handler is queued, so the last reference
                                    // goes away and the connection and its socket are released.
                                    if (ec) return;
                                    self->have_ += n;
                                    self->decide();
                                });
    }

    void decide() {
        const std::string_view head(reinterpret_cast<const char*>(buf_.data()), have_);
        auto isPrefix = [&](std::string_view word) {
            // Compares only as many bytes as both sides have: a head of "GE" against "GET " gives
            // true (keep reading), and a head of "GX" gives false.
            return head.substr(0, std::min(head.size(), word.size())) == word.substr(0, head.size());
        };
        // HTTP is taken only when an HTTP server was given; the bytes sniffed so far are passed
        // along with the socket.
        if (http_ && (head.starts_with("GET ") || head.starts_with("HEAD "))) {
            http_->adopt(std::move(socket_), head);
            return;
        }
        if (head.size() >= sizeof(kMagic) && std::memcmp(head.data(), kMagic, sizeof(kMagic)) == 0) {
            // The whole buffer, magic included, becomes the session's first input.
            handle(std::span<const uint8_t>(buf_.data(), have_));
            return;
        }
        // A short head that could still grow into one of the three openings, e.g. the 3 bytes
        // "QRV", leads to another read rather than a close.
        if (isPrefix("GET ") || isPrefix("HEAD ") || isPrefix(std::string_view(kMagic, sizeof(kMagic)))) {
            sniff();
            return;
        }
        KVRDevLog("file: connection speaks neither protocol; closing");
        closeNow();
    }

    void read() {
        // Later reads start at the front of the buffer, because each batch is handed to the
        // session whole before the next read is issued.
        socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](const asio::error_code& ec, size_t n) {
            if (ec) return;  // a lost connection: the session discards an unfinished upload with us
            self->handle(std::span<const uint8_t>(self->buf_.data(), n));
        });
    }

    void handle(std::span<const uint8_t> bytes) {
        auto out = session_.received(bytes);
        std::deque<std::vector<uint8_t>> writes;
        // With split writes, every reply byte becomes its own write, e.g. two 10-byte replies
        // become 20 one-byte writes. Merging joins all replies into one write. Otherwise each
        // reply is one write. Split wins when both are set.
        if (faults_.splitWrites()) {
            for (const auto& r : out.replies)
                for (uint8_t b : r) writes.push_back({b});
        } else if (faults_.mergePackets() && !out.replies.empty()) {
            writes.emplace_back();
            for (const auto& r : out.replies) writes.back().insert(writes.back().end(), r.begin(), r.end());
        } else {
            for (auto& r : out.replies) writes.push_back(std::move(r));
        }
        writes_ = std::move(writes);
        closeAfter_ = out.close;
        const auto delay = faults_.replyDelay();
        // The delay applies only when something is queued, so a read that produces no reply goes
        // straight on to the next read or to the close.
        if (delay.count() > 0 && !writes_.empty()) {
            timer_.expires_after(delay);
            timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
                if (!ec) self->writeNext();
            });
        } else {
            writeNext();
        }
    }

    // Replies go out in order; the next request is read only once they are written.
    void writeNext() {
        // An empty queue means the batch is done: the socket closes if the session asked for that,
        // otherwise the next read starts, so reads and writes never overlap.
        if (writes_.empty()) {
            if (closeAfter_) return closeNow();
            return read();
        }
        asio::async_write(socket_, asio::buffer(writes_.front()),
                          [self = shared_from_this()](const asio::error_code& ec, size_t) {
                              if (ec) return;
                              self->writes_.pop_front();
                              self->writeNext();
                          });
    }

    void closeNow() {
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    KVRDevFaults& faults_;
    KVRDevHttpServer* http_;
    KVRDevFileSession session_;
    std::array<uint8_t, 64 * 1024> buf_{};
    size_t have_ = 0;
    std::deque<std::vector<uint8_t>> writes_;
    bool closeAfter_ = false;
};
}  // namespace

KVRDevFileServer::KVRDevFileServer(std::filesystem::path root, KVRDevFaults& faults, KVRDevHttpServer* http)
    : mapper_(std::move(root)), faults_(faults), http_(http) {
    sweepUnfinishedUploads(mapper_.root());
}

size_t KVRDevFileServer::sweepUnfinishedUploads(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // ".<name>.part-<digits>": what a killed server left of an upload it was receiving.
    auto unfinished = [](const std::string& name) {
        // The name must start with a dot, contain ".part-" after its first character, and end in
        // at least one digit after it. ".a.txt.part-123" matches; ".a.part-", "a.part-1" and
        // ".part-1" do not.
        const auto mark = name.rfind(".part-");
        return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 0 && mark + 6 < name.size() &&
               name.find_first_not_of("0123456789", mark + 6) == std::string::npos;
    };
    size_t removed = 0;
    std::error_code ec;
    // The error_code overloads stop the walk at the first error instead of throwing, and folders
    // without permission are skipped.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        // Symlinked entries are left alone, so nothing is removed through a link.
        if (!it->is_regular_file(fileEc) || it->is_symlink(fileEc)) continue;
        if (!unfinished(it->path().filename().string())) continue;
        if (fs::remove(it->path(), fileEc)) ++removed;
    }
    if (removed > 0) KVRDevLog("file: removed %zu unfinished uploads left by an earlier run", removed);
    return removed;
}

void KVRDevFileServer::serve(tcp::socket socket) {
    asio::error_code ignored;
    // Disables Nagle, so small replies go out at once instead of waiting to be coalesced.
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<FileConnection>(std::move(socket), mapper_, faults_, http_)->start();
}
