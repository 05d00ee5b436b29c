/*
 * Serves HTTP/1.0 over asio. The server accepts connections, or adopts sockets accepted elsewhere
 * with bytes already read, and hands each one to a Connection that reads one request head, answers
 * it and closes. GET and HEAD return a KVRDevWebPages page when one matches the target, and
 * otherwise a file that resolve finds under the root. POST is taken only for /portal/ targets and
 * echoes the form body. Pending handlers hold shared_ptrs to their Connection, so it is freed
 * after its last read, write or timer handler has run.
 */
#include "KVRDevHttpServer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "KVRDevLog.h"
#include "KVRDevPathMapper.h"
#include "KVRDevWebPages.h"
#include "app/KVRTextSplit.h"

using asio::ip::tcp;
namespace fs = std::filesystem;

namespace {
// This is the streambuf's maximum size. A head that has no blank line within this many bytes makes
// async_read_until fail with not_found, which onHead answers with 431.
constexpr size_t kMaxRequestHead = 8192;
// Portal forms are a few hundred bytes; anything far larger is refused rather than buffered.
constexpr size_t kMaxPostBody = 64 * 1024;

// The Content-Length header's value, or nothing when it is missing or not a plain decimal number.
std::optional<size_t> contentLength(std::string_view head) {
    // Only the first Content-Length line counts: it returns either its value or nothing, so a
    // later duplicate is never looked at.
    for (const auto& line : kvr::split(head, "\r\n")) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "content-length") continue;
        std::string value = line.substr(colon + 1);
        // Only spaces are trimmed, so a tab around the value leaves a non-digit and the value is
        // rejected.
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(' ') + 1);
        // At most nine digits keeps stoul in range, so the largest accepted value is 999,999,999.
        // A value such as "12a", or one that is empty after trimming, yields nothing, and the POST
        // is then answered with 411.
        if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return static_cast<size_t>(std::stoul(value));
    }
    return std::nullopt;
}

// Gives the value of one hex digit in either case, or -1 so the percent decoder can reject the
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The extension is lower-cased before the compare, so ".PNG" matches too. Any extension not listed
// is sent as application/octet-stream.
std::string contentType(const fs::path& p) {
    std::string ext = p.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".txt" || ext == ".xml") return "text/plain; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    if (ext == ".pdf") return "application/pdf";
    if (ext == ".mp4") return "video/mp4";
    return "application/octet-stream";
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // alreadyRead goes into the streambuf first, so async_read_until sees it before any socket
    // bytes and counts it against the head limit. The deadline starts at construction.
    Connection(tcp::socket s, fs::path root, std::chrono::milliseconds timeout, std::string_view alreadyRead = {})
        : socket_(std::move(s)), root_(std::move(root)), timer_(socket_.get_executor()), buf_(kMaxRequestHead) {
        timer_.expires_after(timeout);
        std::ostream(&buf_) << alreadyRead;
    }

    void start() {
        // On expiry the socket is closed, which aborts the pending read; onHead then sees
        // operation_aborted and returns without an answer. A cancelled wait arrives with ec set
        // and does nothing.
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) {
                asio::error_code ignored;
                self->socket_.close(ignored);
            }
        });
        asio::async_read_until(socket_, buf_, "\r\n\r\n",
                               [self = shared_from_this()](const asio::error_code& ec, size_t) { self->onHead(ec); });
    }

private:
    void onHead(const asio::error_code& ec) {
        // The head has arrived or failed, so the deadline is lifted. A GET's file stream that
        // follows runs with no timer.
        timer_.cancel();
        if (ec) {
            if (ec == asio::error::not_found) respond(431, "Request Header Fields Too Large", "request head too long");
            return;
        }
        // Every buffered byte is copied, and these can run past the blank line. onPost relies on
        // that to find body bytes that arrived together with the head.
        std::string head(asio::buffers_begin(buf_.data()), asio::buffers_end(buf_.data()));
        std::string line = head.substr(0, head.find("\r\n"));
        auto parts = kvr::split(line, " ");
        // The line must be exactly method, target and an HTTP/1.x version, separated by single
        // spaces. A target containing a space gives more than three parts and is refused.
        if (parts.size() != 3 || parts[2].rfind("HTTP/1.", 0) != 0) {
            respond(400, "Bad Request", "malformed request line");
            return;
        }
        // This is set before any response, so respond and sendPage leave out the body for HEAD. A
        // malformed request line is answered before it is set.
        head_ = parts[0] == "HEAD";
        if (parts[0] == "POST") {
            onPost(head, parts[1]);
            return;
        }
        if (parts[0] != "GET" && !head_) {
            respond(405, "Method Not Allowed", "only GET, HEAD and POST to portal pages are served");
            return;
        }
        // Built-in pages win over files of the same path.
        if (auto page = KVRDevWebPages::page(parts[1])) {
            sendPage(*page);
            return;
        }
        auto file = KVRDevHttpServer::resolve(root_, parts[1]);
        if (!file) {
            KVRDevLog("http: no file for %.200s", parts[1].c_str());
            respond(404, "Not Found", "no such file");
            return;
        }
        file_.open(*file, std::ios::binary);
        std::error_code sizeEc;
        auto size = fs::file_size(*file, sizeEc);
        // A file that cannot be opened, or whose size cannot be read, is answered with 404 like a
        // missing one.
        if (!file_ || sizeEc) {
            respond(404, "Not Found", "file cannot be read");
            return;
        }
        out_ = "HTTP/1.0 200 OK\r\nContent-Type: " + contentType(*file) +
               "\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
        // For HEAD only the headers go out, but Content-Length still gives the file's size.
        writeOut(!head_);
    }

    // Portal pages answer a form with the body they received, so tests can see exactly what was posted.
    void onPost(const std::string& received, const std::string& target) {
        if (target.rfind("/portal/", 0) != 0) {
            KVRDevLog("http: POST to %.200s refused: not a portal page", target.c_str());
            respond(405, "Method Not Allowed", "only portal pages take POST");
            return;
        }
        if (!KVRDevHttpServer::resolve(root_, target)) {
            respond(404, "Not Found", "no such portal page");
            return;
        }
        // async_read_until guarantees a blank line, so find cannot miss here. Example: a 300-byte
        // head and 20 body bytes read together, with Content-Length 20, give headEnd 300 and the
        // whole body at once.
        const auto headEnd = received.find("\r\n\r\n") + 4;
        const auto length = contentLength(std::string_view(received).substr(0, headEnd));
        if (!length) {
            respond(411, "Length Required", "POST needs a valid Content-Length");
            return;
        }
        if (*length > kMaxPostBody) {
            KVRDevLog("http: POST body of %zu bytes refused", *length);
            respond(413, "Payload Too Large", "form body too large");
            return;
        }
        // This takes the body bytes that came with the head, at most length of them; anything
        // beyond that is dropped.
        body_ = received.substr(headEnd, *length);
        buf_.consume(buf_.size());
        if (body_.size() >= *length) {
            sendPage(KVRDevWebPages::echoPage(body_));
            return;
        }
        const auto have = body_.size();
        // body_ is grown to the full length and the missing tail is read straight into it.
        // Example: length 100 with 40 bytes already held reads 60 bytes at offset 40.
        body_.resize(*length);
        // The body gets its own 15-second deadline. On expiry finish closes the socket, the
        // aborted read then calls finish again, and the close errors there are ignored.
        timer_.expires_after(std::chrono::seconds(15));
        timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->finish();
        });
        asio::async_read(socket_, asio::buffer(body_.data() + have, *length - have),
                         [self = shared_from_this()](const asio::error_code& ec, size_t) {
                             self->timer_.cancel();
                             if (ec) {
                                 self->finish();
                                 return;
                             }
                             self->sendPage(KVRDevWebPages::echoPage(self->body_));
                         });
    }

    // Content-Length is the page's size even for HEAD, which omits the page itself.
    void sendPage(const std::string& html) {
        out_ = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
               std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + (head_ ? "" : html);
        writeOut(false);
    }

    // The plain-text body ends with a newline, which Content-Length counts.
    void respond(int code, const char* reason, const char* body) {
        std::string text = std::string(body) + "\n";
        out_ = "HTTP/1.0 " + std::to_string(code) + " " + reason +
               "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
               "\r\nConnection: close\r\n\r\n" + (head_ ? "" : text);
        writeOut(false);
    }

    // Writes out_, then streams the file in chunks when asked, then closes.
    void writeOut(bool thenFile) {
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this(), thenFile](const asio::error_code& ec, size_t) {
                              // A write error, or thenFile false, ends the connection; otherwise
                              // the file follows the headers.
                              if (!ec && thenFile)
                                  self->nextChunk();
                              else
                                  self->finish();
                          });
    }

    // The file is read in 64 KiB pieces with one write in flight at a time. The last short read
    // still reports its bytes through gcount, and the next read of 0 bytes ends the stream.
    void nextChunk() {
        chunk_.resize(64 * 1024);
        file_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
        auto got = static_cast<size_t>(file_.gcount());
        if (got == 0) {
            finish();
            return;
        }
        chunk_.resize(got);
        asio::async_write(socket_, asio::buffer(chunk_),
                          [self = shared_from_this()](const asio::error_code& ec, size_t) {
                              if (ec)
                                  self->finish();
                              else
                                  self->nextChunk();
                          });
    }

    // Errors are ignored because the timer or the peer may already have closed the socket.
    void finish() {
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    fs::path root_;
    asio::steady_timer timer_;
    asio::streambuf buf_;
    std::ifstream file_;
    std::string out_;
    std::vector<char> chunk_;
    std::string body_;
    bool head_ = false;
};
}  // namespace

KVRDevHttpServer::KVRDevHttpServer(asio::io_context& io, fs::path root) : acceptor_(io), root_(std::move(root)) {}

// Port 0 lets the system pick a port, and the returned port is the one actually bound. Accepting
// begins before the call returns. The calls made without an error_code throw asio::system_error on
// failure.
uint16_t KVRDevHttpServer::listen(uint16_t port, const std::string& address) {
    tcp::endpoint ep(asio::ip::make_address(address), port);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    accept();
    return acceptor_.local_endpoint().port();
}

void KVRDevHttpServer::close() {
    asio::error_code ec;
    acceptor_.close(ec);
}

void KVRDevHttpServer::accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, tcp::socket s) {
        // After close, the pending accept completes with operation_aborted and the loop stops. Any
        // other error skips that connection and accepting goes on.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (!ec) std::make_shared<Connection>(std::move(s), root_, requestTimeout_)->start();
        accept();
    });
}

// The adopted connection starts with alreadyRead as the beginning of its request head and gets the
// same timeout as accepted ones.
void KVRDevHttpServer::adopt(tcp::socket socket, std::string_view alreadyRead) {
    std::make_shared<Connection>(std::move(socket), root_, requestTimeout_, alreadyRead)->start();
}

// Example: "/docs/a%20b.pdf?x=1" drops the query, decodes to "\docs\a b.pdf", and asks the mapper
// for "docs\a b.pdf" under the canonical root.
std::optional<fs::path> KVRDevHttpServer::resolve(const fs::path& root, std::string_view target) {
    if (target.empty() || target[0] != '/') return std::nullopt;
    target = target.substr(0, target.find_first_of("?#"));
    std::string path;  // decoded, backslash-separated
    for (size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '%') {
            // A '%' needs two characters after it, so "/a%4" is rejected.
            if (i + 2 >= target.size()) return std::nullopt;
            int hi = hexValue(target[i + 1]), lo = hexValue(target[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // A NUL, whether literal or decoded from "%00", rejects the whole target.
        if (c == '\0') return std::nullopt;
        // Server paths are '\'-separated; clients built for another platform write them so in URLs too.
        path += c == '/' ? '\\' : c;
    }
    // The file server's own mapping, so a file stored there is fetched by the name it was stored under.
    std::error_code ec;
    // A root that does not exist makes canonical fail, so no target resolves.
    const fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    const std::string serverPath = path.substr(1);  // the leading '/'
    auto file = KVRDevPathMapper(base).map(serverPath);
    // A directory, a missing file and a mapper result of nothing all give nothing.
    if (!file || !fs::is_regular_file(*file, ec)) return std::nullopt;
    return *file;
}
