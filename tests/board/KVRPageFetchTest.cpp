// Fetching page images: from the development server's data folder, and from a loopback stub that
// answers the ways a hostile or broken server may. Time-outs are shortened; nothing waits long.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "board/KVRPageFetcher.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// One connection at a time; the answer depends on the request's path.
class StubHttp {
public:
    using Answer = std::function<void(int fd, std::atomic<bool>& stop)>;
    // sin_port is left 0, so the kernel picks a free loopback port, and getsockname reads it back
    // into port_.
    explicit StubHttp(Answer answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread starts last because run reads fd_, which must be set by then.
        thread_ = std::thread([this] { run(); });
    }
    // stop_ is set before the join so that run's poll loop and any answer that watches stop_ can
    // end; the listening socket is closed only after the thread stops accepting.
    ~StubHttp() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    // There is no trailing slash; callers append the path.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // MSG_NOSIGNAL makes a send to a client that has hung up return an error instead of raising
    // SIGPIPE, which would end the test process.
    static void send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // Polling with a 20 ms wait, rather than blocking in accept, lets the loop notice
            // stop_ soon after it is set.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[1024];
            // Reads until the blank line that ends the header, or until recv reports close or an
            // error.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            // The answer gets stop_ so a long answer can quit when the stub is destroyed; the
            // connection is closed once it returns.
            answer_(c, stop_);
            ::close(c);
        }
    }
    Answer answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The reason phrase is always "X", and `extra` must end in CRLF itself because the header's blank
// line follows it directly.
std::string response(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           extra + "\r\n" + body;
}

// Holds the connection until the client gives up or the stub stops.
void hold(int fd, std::atomic<bool>& stop) {
    // Returns when the client closes or errors; any byte it receives is read and dropped.
    char b;
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::recv(fd, &b, 1, 0) <= 0) return;
    }
}

size_t entries(const fs::path& folder) {
    size_t n = 0;
    std::error_code ec;
    // The error_code form counts a missing or unreadable folder as 0 entries instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}
}  // namespace

class PageFetch : public KVRDevServerRoom {
protected:
    KVRPageFetcher fetcherFor(const std::string& base, KVRHttpDownloadLimits limits = {}) {
        // The base URL and the cache root are passed as callables that return fixed strings; the
        // cache root ends in a slash.
        return KVRPageFetcher([base] { return base; }, [this] { return cache.str() + "/"; }, limits);
    }
    KVRTempDir cache;
};

TEST_F(PageFetch, FetchesFromTheServersFolderOnceAndCachesPrivately) {
    // The page is stored under Temp1, while pageURL writes temp1 in lower case.
    const fs::path stored = server.dataFolder() / "docfiles/sharedata/3/Temp1";
    fs::create_directories(stored);
    const std::string page(300, 'p');
    std::ofstream(stored / "Page one (2).png", std::ios::binary) << page;
    auto fetcher = fetcherFor("http://127.0.0.1:" + std::to_string(server.ports().http));
    // pageURL percent-encodes the space as %20 and the parentheses as %28 and %29.
    EXPECT_EQ(fetcher.pageURL(3, "Page one (2).png"), "http://127.0.0.1:" + std::to_string(server.ports().http) +
                                                          "/docfiles/sharedata/3/temp1/Page%20one%20%282%29.png");

    auto path = fetcher.fetch(3, "Page one (2).png");
    ASSERT_TRUE(path);
    // Cached pages go under host_port and then the sub-room, so each server's rooms get their own
    // folder.
    const fs::path folder = cache.path() / ("127.0.0.1_" + std::to_string(server.ports().http)) / "3";
    EXPECT_EQ(*path, (folder / "Page one (2).png").string());
    std::ifstream in(*path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), page);
    for (const fs::path& f : {folder.parent_path(), folder}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        // The per-server folder and the room folder must both be mode 0700.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }

    // Cached: the server's copy is not asked for again.
    fs::remove(stored / "Page one (2).png");
    // The server's copy is gone, so getting the same path back shows the cached file is used.
    EXPECT_EQ(fetcher.fetch(3, "Page one (2).png"), path);
    EXPECT_FALSE(fetcher.fetch(3, "absent.png"));
    // Another server's sub-room 3 has its own pages under the same names: the cached one is not it.
    EXPECT_FALSE(fetcherFor("http://127.0.0.1:1").fetch(3, "Page one (2).png"));

    // A cache folder others may enter is refused.
    fs::permissions(folder, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    // Adding group read and execute to the room folder makes the fetch fail even though the file
    // is cached.
    EXPECT_FALSE(fetcher.fetch(3, "Page one (2).png"));
}

TEST_F(PageFetch, NamesThatAreNotOnePlainComponentAreNeverFetched) {
    std::atomic<int> requests{0};
    StubHttp stub([&](int fd, std::atomic<bool>&) {
        ++requests;
        StubHttp::send(fd, response(200, std::string(500, 'x')));
    });
    auto fetcher = fetcherFor(stub.base());
    // The names cover empty, dot names, both kinds of separator, control characters, an embedded
    // NUL and DEL.
    const std::vector<std::string> names = {"",
                                            ".",
                                            "..",
                                            "../x.png",
                                            "a/b.png",
                                            "a\\b.png",
                                            "a\x01"
                                            "b",
                                            "a\nb",
                                            std::string("a\0b", 3),
                                            "a\x7f"};
    for (const auto& name : names) {
        EXPECT_FALSE(KVRPageFetcher::isSafeFileName(name)) << name;
        EXPECT_FALSE(fetcher.fetch(3, name)) << name;
    }
    // A name is refused before any request is made or any cache folder is created.
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(entries(cache.path()), 0u);
    // Spaces, parentheses and non-ASCII letters pass.
    EXPECT_TRUE(KVRPageFetcher::isSafeFileName("page 1 (ü).png"));
}

TEST_F(PageFetch, BadAnswersFailInTimeAndWriteNothing) {
    struct Case {
        const char* name;
        StubHttp::Answer answer;
    } cases[] = {
        {"a 200-byte body", [](int fd, auto&) { StubHttp::send(fd, response(200, std::string(200, 'x'))); }},
        {"241 bytes with 404", [](int fd, auto&) { StubHttp::send(fd, response(404, std::string(5000, 'e'))); }},
        {"a redirect",
         [](int fd, auto&) {
             StubHttp::send(fd, response(302, std::string(300, 'r'), "Location: http://127.0.0.1:1/x\r\n"));
         }},
        {"a stall", [](int fd, std::atomic<bool>& stop) { hold(fd, stop); }},
        {"a stall in the body",
         [](int fd, std::atomic<bool>& stop) {
             StubHttp::send(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'));
             hold(fd, stop);
         }},
        {"an endless body",
         [](int fd, std::atomic<bool>& stop) {
             StubHttp::send(fd, "HTTP/1.0 200 OK\r\n\r\n");
             const std::string chunk(64 * 1024, 'z');
             while (!stop && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {}
         }},
    };
    // Short time-outs and a 1 MiB cap bound every case: a stall ends at the total time-out, and
    // the endless body at the cap or the time-out.
    KVRHttpDownloadLimits limits;
    limits.connectTimeout = 500ms;
    limits.totalTimeout = 700ms;
    limits.maxBytes = 1 << 20;
    for (auto& c : cases) {
        StubHttp stub(c.answer);
        auto fetcher = fetcherFor(stub.base(), limits);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(fetcher.fetch(5, "p.png")) << c.name;
        // 5 s leaves ample room above the 700 ms total time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name;
        // Room 5's cache folder has no entries, so no partial file is left; a folder that was
        // never made also counts 0.
        EXPECT_EQ(entries(cache.path() / "5"), 0u) << c.name;
    }
}

TEST(HttpDownload, OnlyPlainHttpIsFetched) {
    KVRTempDir dir;
    // Any scheme other than plain http is refused with a message, and no file is written.
    for (const char* url : {"https://127.0.0.1:1/x", "file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        auto r = KVRHttpDownload::get(url, (dir.path() / "x").string());
        EXPECT_FALSE(r.ok) << url;
        EXPECT_FALSE(r.error.empty());
    }
    EXPECT_EQ(entries(dir.path()), 0u);
}

// Its owner gives a stalled transfer up long before any time-out would: the call returns, marked as
// cancelled (not worth asking again), and leaves no file behind.
TEST(HttpDownload, ACancelEndsAStalledTransferAndLeavesNothing) {
    StubHttp stub([](int fd, std::atomic<bool>& stop) {
        StubHttp::send(fd, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(20000, 'x'));
        hold(fd, stop);
    });
    KVRTempDir dir;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    KVRHttpDownloadLimits limits;
    // A 600 s total time-out means only the cancel can end the call within the 20 s wait below.
    limits.totalTimeout = 600s;
    limits.cancel = cancel;
    std::atomic<int> percent{0};
    KVRHttpDownloadResult result;
    std::atomic<bool> done{false};
    std::thread fetch([&] {
        result =
            KVRHttpDownload::get(stub.base() + "/f", (dir.path() / "f").string(), limits, [&](int p) { percent = p; });
        done = true;
    });
    // Cancelled once the body has begun to arrive.
    EXPECT_TRUE(kvrtest::eventually([&] { return percent.load() > 0; }));
    // Progress above 0 means the body has begun, so the cancel lands mid-transfer rather than
    // before the connection.
    cancel->store(true);
    EXPECT_TRUE(kvrtest::eventually([&] { return done.load(); }, 20s));
    fetch.join();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.error, "cancelled");
    EXPECT_EQ(entries(dir.path()), 0u);
}
