/*
 * Tests the development HTTP server: the static resolve function that maps request targets onto
 * files under a data folder, and a running server's replies for file downloads, refused requests,
 * portal pages that echo posted forms, and built-in web pages. Each socket test sends one raw
 * HTTP/1.0 request and reads until the server closes, then checks the status line and body.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "KVRDevHttpServer.h"
#include "KVRDevServer.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVRTempDir.h"

namespace fs = std::filesystem;

namespace {
// Reads until read_some reports an error, which for HTTP/1.0 is the server closing after the
// reply.
std::string httpGet(uint16_t port, const std::string& requestText) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(s, asio::buffer(requestText));
    std::string out;
    asio::error_code ec;
    char buf[4096];
    for (;;) {
        size_t n = s.read_some(asio::buffer(buf), ec);
        if (ec) break;
        out.append(buf, n);
    }
    return out;
}
}  // namespace

TEST(KVRDevHttpServer, ResolvesOnlyFilesInsideTheDataFolder) {
    KVRTempDir dir;
    fs::create_directories(dir.path() / "docs");
    std::ofstream(dir.path() / "docs" / "a b.txt") << "x";
    fs::create_directories(dir.path() / "docfiles/sharedata/3/Temp1");
    std::ofstream(dir.path() / "docfiles/sharedata/3/Temp1/a.png") << "png";
    // Resolution ignores case: a lower-case temp1 request returns the canonical path with the
    // on-disk spelling Temp1.
    EXPECT_EQ(KVRDevHttpServer::resolve(dir.path(), "/docfiles/sharedata/3/temp1/a.png"),
              fs::canonical(dir.path() / "docfiles/sharedata/3/Temp1/a.png"));
    KVRTempDir outside;
    std::ofstream(outside.path() / "secret.txt") << "s";
    fs::create_symlink(outside.path() / "secret.txt", dir.path() / "link.txt");

    // Percent escapes are decoded and the query is dropped; "..", a directory, a broken escape, an
    // escaped NUL, a target without a leading slash and a symlink leading out are all refused.
    struct {
        const char* target;
        bool found;
    } cases[] = {
        {"/docs/a%20b.txt", true},
        {"/docs/a%20b.txt?x=1", true},
        {"/docs/../docs/a%20b.txt", false},
        {"/%2e%2e/etc/passwd", false},
        {"/docs", false},
        {"/missing.txt", false},
        {"/docs/a%2", false},
        {"/docs/a%00b", false},
        {"docs/a%20b.txt", false},
        {"/link.txt", false},
        // Backslashes and any case name the stored folders, as the deployment's clients write them.
        {"/DOCS/A%20B.TXT", true},
        {"/docs%5Ca%20b.txt", true},
        {"\\docs\\a%20b.txt", false},
        {"/docs%5C..%5C..%5Cetc%5Cpasswd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVRDevHttpServer::resolve(dir.path(), c.target).has_value(), c.found) << c.target;
}

TEST(KVRDevHttpServer, ServesFilesAndRefusesTheRest) {
    KVRTempDir dir;
    KVRDevServer server(kvrtest::serverOptionsIn(dir.path()));
    ASSERT_TRUE(server.start());
    // Two hundred thousand bytes means the reply body is sent in more than one write.
    std::string body(200000, 'k');  // more than one chunk
    std::ofstream(dir.path() / "big.bin", std::ios::binary) << body;

    std::string r = httpGet(server.ports().http, "GET /big.bin HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(r.find("Content-Length: 200000\r\n"), std::string::npos);
    EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), body);

    const std::string missing = httpGet(server.ports().http, "GET /../etc/passwd HTTP/1.0\r\n\r\n");
    EXPECT_EQ(missing.rfind("HTTP/1.0 404", 0), 0u);
    // Error bodies stay short enough that no client takes one for a page.
    EXPECT_LE(missing.size() - missing.find("\r\n\r\n") - 4, 240u);
    EXPECT_EQ(httpGet(server.ports().http, "POST /big.bin HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 405", 0), 0u);
    EXPECT_EQ(httpGet(server.ports().http, "garbage\r\n\r\n").rfind("HTTP/1.0 400", 0), 0u);
    // A 10000-character target draws 431 instead of being resolved.
    EXPECT_EQ(
        httpGet(server.ports().http, "GET /" + std::string(10000, 'a') + " HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 431", 0),
        0u);
    // The portal pages the server points clients at exist from the start.
    EXPECT_EQ(httpGet(server.ports().http, "GET /portal/view.html HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200", 0), 0u);
}

// Portal pages take a POST with a declared length and echo the body HTML-escaped inside a pre
// element.
TEST(KVRDevHttpServer, PortalPagesEchoPostedFormsExactly) {
    KVRTempDir dir;
    KVRDevServer server(kvrtest::serverOptionsIn(dir.path()));
    ASSERT_TRUE(server.start());
    const auto post = [&](const std::string& target, const std::string& headers, const std::string& body) {
        return httpGet(server.ports().http, "POST " + target + " HTTP/1.0\r\n" + headers + "\r\n" + body);
    };
    const std::string form = "Name=kim&IsTeacher=1&RoomName='<Room & 7>'";
    const std::string ok = post("/portal/view.html", "Content-Length: " + std::to_string(form.size()) + "\r\n", form);
    EXPECT_EQ(ok.rfind("HTTP/1.0 200", 0), 0u) << ok;
    // Each &, < and > in the form is escaped while quotes pass through, so the page shows the form
    // exactly as sent.
    EXPECT_NE(ok.find("<pre id=\"body\">Name=kim&amp;IsTeacher=1&amp;RoomName='&lt;Room &amp; 7&gt;'</pre>"),
              std::string::npos)
        << ok;
    // A body longer than the first read arrives whole.
    const std::string big(20000, 'b');
    // The header name is matched regardless of case, and a 20000-byte body is read in full before
    // the echo.
    EXPECT_NE(post("/portal/view.html", "content-length: 20000\r\n", big).find(">" + big + "</pre>"),
              std::string::npos);

    // A missing or negative length draws 411, an oversized one 413, an unknown portal page 404,
    // and a POST to a non-portal page 405.
    const struct {
        std::string target, headers, body, status;
    } refused[] = {
        {"/portal/view.html", "", "x", "411"},
        {"/portal/view.html", "Content-Length: -1\r\n", "x", "411"},
        {"/portal/view.html", "Content-Length: 99999999\r\n", "x", "413"},
        {"/portal/missing.html", "Content-Length: 1\r\n", "x", "404"},
        {"/web/tall.html", "Content-Length: 1\r\n", "x", "405"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(post(r.target, r.headers, r.body).rfind("HTTP/1.0 " + r.status, 0), 0u) << r.target << r.headers;
}

TEST(KVRDevHttpServer, ServesTheBuiltInWebPages) {
    KVRTempDir dir;
    KVRDevServer server(kvrtest::serverOptionsIn(dir.path()));
    ASSERT_TRUE(server.start());
    // The fragment in the target is ignored when choosing the page.
    const std::string tall = httpGet(server.ports().http, "GET /web/tall.html#mid HTTP/1.0\r\n\r\n");
    EXPECT_EQ(tall.rfind("HTTP/1.0 200", 0), 0u);
    EXPECT_NE(tall.find("<title>Tall page</title>"), std::string::npos);
    EXPECT_NE(tall.find("id=\"mid\""), std::string::npos);
    EXPECT_NE(tall.find("href=\"/web/second.html\""), std::string::npos);
    // The tall page's numbered divs stop at 19, so 20 must be absent.
    EXPECT_NE(tall.find(">19</div>"), std::string::npos);
    EXPECT_EQ(tall.find(">20</div>"), std::string::npos);
    const std::string second = httpGet(server.ports().http, "GET /web/second.html HTTP/1.0\r\n\r\n");
    EXPECT_NE(second.find("<title>Second page</title>"), std::string::npos);
    const std::string untitled = httpGet(server.ports().http, "GET /web/untitled.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(untitled.rfind("HTTP/1.0 200", 0), 0u);
    // The untitled page is served without any title element.
    EXPECT_EQ(untitled.find("<title>"), std::string::npos);
}
