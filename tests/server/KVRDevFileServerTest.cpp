/*
 * Exercises the development file server end to end: a KVRFileTransfer client drives uploads,
 * listings, renames, folder creation and deletes against an in-process KVRDevServer, and the same
 * bytes are then read back from disk and over HTTP on the file port. Client callbacks only fire
 * while the test pumps a KVRManualRunLoop, so each step waits for a count of Recorder events
 * before checking results. Other tests feed raw frames straight into a KVRDevFileSession to check
 * path mapping and stream framing without sockets. The final test runs the server executable as a
 * child process and kills it mid-upload to check what survives a restart.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "KVRDevFileSession.h"
#include "KVRDevPathMapper.h"
#include "KVRDevServer.h"
#include "app/KVRUtf16.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "tools/KVRFileList.h"
#include "tools/KVRFileTransfer.h"
#include "tools/KVRShareFileInfo.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Cmd = KVRFileServerCommand;
using Msg = KVRFileServerMessage;

namespace {
// Sends one request, then reads until read_some reports an error, normally end of stream when the
// server closes; any bytes read before that are returned, so a connection closed without a reply
// yields an empty string.
std::string rawExchange(uint16_t port, std::span<const uint8_t> request) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(s, asio::buffer(request.data(), request.size()));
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
std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Turns each delegate callback into a string such as "ok <target>" or "failed <kind>", so tests
// can compare both the order and the kind of outcomes.
struct Recorder : KVRFileTransferDelegate {
    std::vector<std::string> events;
    // Holds the payload of the most recent folder-list callback; an empty optional means the list
    // ended without data.
    std::optional<std::vector<uint8_t>> lastList;
    void onFileTransferSuccessed(const std::string&, const std::string& t) override { events.push_back("ok " + t); }
    void onFileTransferFailed(int64_t kind) override { events.push_back("failed " + std::to_string(kind)); }
    void onFileListInFolder(const std::optional<std::vector<uint8_t>>& p) override {
        lastList = p;
        events.push_back(p ? "list" : "list nothing");
    }
};

// Members are initialised in declaration order, so data exists before the server's options lambda
// reads data.str(); the transfer is only built in the constructor body, after start() has made
// ports().file known.
struct ServerRig {
    KVRTempDir data, local;
    KVRDevServer server{[&] {
        KVRDevServerOptions o;
        o.dataFolder = data.str();
        return o;
    }()};
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    std::unique_ptr<KVRFileTransfer> transfer;

    ServerRig() {
        EXPECT_TRUE(server.start());
        transfer = std::make_unique<KVRFileTransfer>(loop, "127.0.0.1", server.ports().file, rec);
    }
    // Pumps the run loop through kvrtest::eventually until at least n events are recorded; without
    // runPending no callback would ever reach the Recorder.
    bool next(size_t n) {
        return kvrtest::eventually([&] {
            loop->runPending();
            return rec->events.size() >= n;
        });
    }
    // Writes size bytes where byte i is i*13+seed truncated to a char, e.g. with seed 1 the file
    // starts 1, 14, 27, so every offset of a large file is checked when compared.
    std::string file(const std::string& name, size_t size, char seed = 1) {
        auto p = local.path() / name;
        std::ofstream out(p, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 13 + seed));
        return p.string();
    }
    // Collects entries whose names start with '.', which is how a partly received upload shows up
    // in a folder.
    std::vector<fs::path> hidden(const fs::path& folder) {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string()[0] == '.') out.push_back(e.path());
        return out;
    }
};

// Decodes a list payload into rows, dropping any record that fromRecord rejects; a missing payload
// gives no rows.
std::vector<KVRShareFileInfo> rows(const std::optional<std::vector<uint8_t>>& payload) {
    std::vector<KVRShareFileInfo> out;
    if (!payload) return out;
    for (const auto& r : KVRFileList::records(*payload))
        if (auto info = KVRShareFileInfo::fromRecord(r)) out.push_back(*info);
    return out;
}
}  // namespace

// The file service and the relay share one port, and the listing splits the stored name
// "notes.pdf.u7" into file name "notes.pdf" and owner "u7".
TEST(KVRDevFileServer, UploadListRenameDeleteRoundTripAndHttpOnTheSamePort) {
    ServerRig rig;
    EXPECT_EQ(rig.server.ports().file, rig.server.ports().relay);
    const std::string src = rig.file("notes.pdf", 70000);
    // Backslash-separated folder as the client sends it; the server stores it as nested
    // directories under the data folder.
    const std::string folder = "DocFiles\\SharedFolder\\999_1";

    ASSERT_TRUE(rig.transfer->upload(src, folder + "\\notes.pdf.u7"));
    ASSERT_TRUE(rig.next(1));
    EXPECT_EQ(rig.rec->events[0], "ok " + folder + "\\notes.pdf.u7");
    const fs::path stored = rig.data.path() / "DocFiles" / "SharedFolder" / "999_1" / "notes.pdf.u7";
    EXPECT_EQ(kvrtest::readFile(stored), kvrtest::readFile(src));
    // A completed upload must leave no dot-prefixed part file beside the stored file.
    EXPECT_TRUE(rig.hidden(stored.parent_path()).empty());

    // Listed, whatever the case of the folder asked for; hidden files stay out.
    std::ofstream(stored.parent_path() / ".partial") << "x";
    ASSERT_TRUE(rig.transfer->fileLstInFoler("docfiles\\SHAREDFOLDER\\999_1"));
    ASSERT_TRUE(rig.next(2));
    auto listed = rows(rig.rec->lastList);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].getFileName(), "notes.pdf");
    EXPECT_EQ(listed[0].getFileOwnerID(), "u7");
    EXPECT_EQ(listed[0].getFileSize(), 70000);

    // Fetched over HTTP from the file port.
    const std::string get =
        rawExchange(rig.server.ports().file, bytesOf("GET /DocFiles/SharedFolder/999_1/notes.pdf.u7 HTTP/1.0\r\n\r\n"));
    ASSERT_EQ(get.rfind("HTTP/1.0 200", 0), 0u);
    EXPECT_EQ(get.substr(get.find("\r\n\r\n") + 4), kvrtest::readFile(src));

    // The source name differs in case from the stored file and the rename still finds it.
    ASSERT_TRUE(rig.transfer->renameFile(folder + "\\NOTES.PDF.u7", folder + "\\n2.pdf.u7"));
    ASSERT_TRUE(rig.next(3));
    EXPECT_TRUE(fs::exists(stored.parent_path() / "n2.pdf.u7"));
    ASSERT_TRUE(rig.transfer->createFolder(folder + "\\sub"));
    ASSERT_TRUE(rig.next(4));
    ASSERT_TRUE(rig.transfer->createFolder(folder + "\\SUB"));  // already there: fine
    ASSERT_TRUE(rig.next(5));
    ASSERT_TRUE(rig.transfer->deleteFile(folder + "\\n2.pdf.u7"));
    ASSERT_TRUE(rig.next(6));
    ASSERT_TRUE(rig.transfer->deleteFile(folder + "\\n2.pdf.u7"));  // gone already
    ASSERT_TRUE(rig.next(7));
    // The second delete of an already removed file is the seventh event and is reported as a
    // failure of kind 3.
    EXPECT_EQ(rig.rec->events[6], "failed 3");
    EXPECT_FALSE(fs::exists(stored.parent_path() / "n2.pdf.u7"));
    EXPECT_TRUE(fs::is_directory(stored.parent_path() / "sub"));

    ASSERT_TRUE(rig.transfer->fileLstInFoler("DocFiles\\Missing"));
    ASSERT_TRUE(rig.next(8));
    // A folder that does not exist lists as the two-byte payload {0, 0}, not as a missing payload.
    EXPECT_EQ(rig.rec->lastList, (std::vector<uint8_t>{0, 0}));

    // The log upload server: a second instance on its own port and folder.
    rig.transfer->setServer("127.0.0.1", rig.server.ports().log);
    // After setServer, the same transfer object sends to the log port, whose files land under
    // data/logserver instead of the main data folder.
    ASSERT_TRUE(rig.transfer->upload(src, "chatlog\\c.rtf"));
    ASSERT_TRUE(rig.next(9));
    EXPECT_EQ(rig.rec->events[8], "ok chatlog\\c.rtf");
    EXPECT_EQ(kvrtest::readFile(rig.data.path() / "logserver" / "chatlog" / "c.rtf"), kvrtest::readFile(src));
}

// Injects faults on the server side and checks that a failed upload never replaces an existing
// file and leaves no part file behind.
TEST(KVRDevFileServer, FaultsAndLostUploadsLeaveNoPartialFile) {
    ServerRig rig;
    const fs::path folder = rig.data.path() / "F";
    fs::create_directories(folder);
    std::ofstream(folder / "a.bin.u7") << "older";
    const std::string src = rig.file("a.bin", 100000);

    // The connection is cut after the first data part: the upload fails, the older file stays.
    rig.server.faults().setFileCloseAfterParts(1);
    ASSERT_TRUE(rig.transfer->upload(src, "F\\a.bin.u7"));
    ASSERT_TRUE(rig.next(1));
    EXPECT_EQ(rig.rec->events[0], "failed 0");
    // Part-file cleanup may happen after the client has seen the failure, so the check is retried
    // rather than made once.
    EXPECT_TRUE(kvrtest::eventually([&] { return rig.hidden(folder).empty(); }));
    EXPECT_EQ(kvrtest::readFile(folder / "a.bin.u7"), "older");
    // Clearing the fault before the next step keeps it from cutting the following upload too.
    rig.server.faults().setFileCloseAfterParts(0);

    // End refused: failed, nothing stored. Split replies still frame.
    rig.server.faults().failFileReplies(3);
    rig.server.faults().setSplitWrites(true);
    ASSERT_TRUE(rig.transfer->upload(src, "F\\b.bin.u7"));
    ASSERT_TRUE(rig.next(2));
    EXPECT_EQ(rig.rec->events[1], "failed 0");
    EXPECT_FALSE(fs::exists(folder / "b.bin.u7"));
    EXPECT_TRUE(rig.hidden(folder).empty());
    rig.server.faults().clear();

    // A silent folder list ends by the reply timer.
    rig.server.faults().dropFileReplies(4);
    ASSERT_TRUE(rig.transfer->fileLstInFoler("F"));
    // The timer must be armed before the clock is advanced, or advancing the manual loop would
    // have no timer to fire.
    ASSERT_TRUE(kvrtest::eventually([&] {
        rig.loop->runPending();
        return rig.loop->activeTimers() > 0;
    }));
    // Moves the manual clock far enough to reach the reply timer's deadline.
    rig.loop->advance(15000ms);
    ASSERT_TRUE(rig.next(3));
    EXPECT_EQ(rig.rec->events[2], "list nothing");
    rig.server.faults().clear();

    // And the same instance works again.
    ASSERT_TRUE(rig.transfer->upload(src, "F\\a.bin.u7"));
    ASSERT_TRUE(rig.next(4));
    EXPECT_EQ(kvrtest::readFile(folder / "a.bin.u7"), kvrtest::readFile(src));
}

// Every path that names something outside the data folder, or is malformed, must fail mapping and
// make each command answer with status 1.
TEST(KVRDevFileServer, PathsThatLeadOutOfTheDataFolderAreRefused) {
    KVRTempDir outer;
    const fs::path root = outer.path() / "root";
    fs::create_directories(root / "Docs");
    KVRTempDir elsewhere;
    // A symlink inside the root pointing elsewhere; mapping through it must be refused, and the
    // elsewhere folder must stay empty.
    fs::create_symlink(elsewhere.path(), root / "link");
    KVRDevPathMapper mapper(root);
    KVRDevFaults faults;

    struct Case {
        std::string path;
        bool ok;
    };
    // Only two spellings of Docs\a.txt are accepted; dot segments, empty segments, drive letters,
    // forward slashes, control characters, an empty path, leading or trailing separators and the
    // symlink are all refused.
    const Case cases[] = {
        {"Docs\\a.txt", true},   {"docs\\A.txt", true},  {"..\\x", false}, {"Docs\\..\\..\\x", false},
        {"Docs\\.\\x", false},   {"Docs\\\\x", false},   {"C:\\x", false}, {"c:x", false},
        {"Docs/../../x", false}, {"Docs\\a\x01", false}, {"", false},      {"link\\x", false},
        {"\\Docs", false},       {"Docs\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto mapped = mapper.map(c.path);
        EXPECT_EQ(mapped.has_value(), c.ok);
        if (mapped) {
            // Mapping is case-insensitive against existing folders, so "docs\A.txt" still lands
            // directly inside root/Docs.
            EXPECT_EQ(mapped->parent_path(), root / "Docs");
        }

        // Over the wire: every command with such a path is answered with status 1, and nothing appears.
        KVRDevFileSession session(mapper, faults);
        for (Cmd cmd : {Cmd::BeginUpload, Cmd::CreateFolder, Cmd::DeleteFile, Cmd::FolderList}) {
            auto req = Msg::buildPath(cmd, c.path);
            auto out = session.received(*req);
            ASSERT_EQ(out.replies.size(), 1u);
            if (!c.ok) {
                // Offset 10 is the low byte of the second 16-bit header field, which replies use
                // as the status.
                EXPECT_EQ(out.replies[0][10], 1);
            }
        }
        // Renaming to any of these paths, valid targets included, is expected to answer status 1.
        auto rename = Msg::buildRename("Docs\\x", c.path);
        EXPECT_EQ(session.received(*rename).replies.at(0)[10], 1);
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    size_t outside = 0;
    // Counts entries in the outer temp folder other than root; any stray file written beside root
    // makes it non-zero.
    for (const auto& e : fs::directory_iterator(outer.path())) outside += e.path() != root;
    EXPECT_EQ(outside, 0u);
}

TEST(KVRDevFileServer, HostileStreamsCloseTheConnection) {
    KVRTempDir root;
    KVRDevPathMapper mapper(root.path());
    KVRDevFaults faults;
    // Builds a 16-byte header: the 8-byte magic, then command, 1, 0 and length, each as
    // little-endian 16 bits; e.g. header(4, 65001) ends with bytes 0xE9, 0xFD.
    auto header = [](uint16_t cmd, uint16_t len) {
        std::vector<uint8_t> h = {'Q', 'R', 'V', 'F', 'I', 'L', 'E', 0};
        for (uint16_t v : {cmd, uint16_t(1), uint16_t(0), len}) h.insert(h.end(), {uint8_t(v & 0xff), uint8_t(v >> 8)});
        return h;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each stream has a header the session must reject: a magic whose last letter differs, a
    // length above 65000, an unknown command or command zero; each must close with no reply.
    const Case cases[] = {
        {"bad magic", bytesOf("QRVFILX\0\4\0\1\0\0\0\0\0")},
        {"over 65000", header(4, 65001)},
        {"unknown command", header(9, 0)},
        {"command zero", header(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVRDevFileSession session(mapper, faults);
        auto out = session.received(c.bytes);
        EXPECT_TRUE(out.close);
        EXPECT_TRUE(out.replies.empty());
    }

    // A session that ends in the middle of an upload leaves nothing behind.
    {
        KVRDevFileSession session(mapper, faults);
        session.received(*Msg::buildPath(Cmd::BeginUpload, "d\\x.bin"));
        const std::vector<uint8_t> part(1000, 'p');
        session.received(Msg::build(Cmd::FileData, 1, part));
        // While the session lives, the partly received upload exists on disk in folder d.
        EXPECT_FALSE(fs::is_empty(root.path() / "d"));
    }
    // Destroying the session mid-upload removes the part file, leaving d empty.
    EXPECT_TRUE(fs::is_empty(root.path() / "d"));

    // Over a socket: garbage is closed without a reply; a split request is framed.
    ServerRig rig;
    // Text that is not a framed request gets the connection closed with no bytes back.
    EXPECT_TRUE(rawExchange(rig.server.ports().file, bytesOf("HELLO WORLD\r\n\r\n")).empty());
    auto list = *Msg::buildPath(Cmd::FolderList, "none");
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), rig.server.ports().file});
    // Writing the request one byte at a time checks that the server reassembles a frame split
    // across reads.
    for (uint8_t b : list) asio::write(s, asio::buffer(&b, 1));
    // An 18-byte reply is a 16-byte header plus two payload bytes; offset 8 carries command 4 back
    // and offset 10 carries status 2 for the folder "none".
    std::vector<uint8_t> reply(18);
    asio::read(s, asio::buffer(reply));
    EXPECT_EQ(reply[8], 4);
    EXPECT_EQ(reply[10], 2);
}

namespace {
// kelvara-server as a child process on `data`, its file port read from the status line it prints.
struct ServerChild {
    pid_t pid = -1;
    int filePort = 0, httpPort = 0;
    // Forks and execs the server with --data, with its stdout on a pipe; the parent reads only the
    // first line and takes the ports from it, so filePort stays 0 if the pipe, exec or parse
    // fails.
    explicit ServerChild(const std::string& data) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(KVR_SERVER_EXE, KVR_SERVER_EXE, "--data", data.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* f = ::fdopen(out[0], "r");
        char line[1024] = {};
        if (f && std::fgets(line, sizeof line, f)) {
            int mainPort = 0, relay = 0;
            // Ports are matched by position in a fixed key order; if the line differs in layout,
            // sscanf stops and the later ports keep their zero defaults.
            std::sscanf(line, "{\"main\":%d,\"relay\":%d,\"file\":%d,\"http\":%d", &mainPort, &relay, &filePort,
                        &httpPort);
        }
        if (f) std::fclose(f);
    }
    // SIGKILL gives the server no chance to clean up; waitpid reaps the child, and resetting pid
    // makes a second call, such as from the destructor, do nothing.
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~ServerChild() { kill(); }
};

// The body of a GET on the file port, or "(status line start)" when it was not a 200.
std::string httpBody(int port, const std::string& target) {
    const std::string out = rawExchange(static_cast<uint16_t>(port), bytesOf("GET " + target + " HTTP/1.0\r\n\r\n"));
    // A non-200 reply yields its first 12 characters in parentheses, e.g. "(HTTP/1.0 404)".
    return out.rfind("HTTP/1.0 200", 0) == 0 ? out.substr(out.find("\r\n\r\n") + 4) : "(" + out.substr(0, 12) + ")";
}
}  // namespace

// The server process dies in the middle of an upload: the client's upload fails, and the server started
// again on the same data shows neither the half-received file nor a part file; an older file of the same
// name keeps its bytes.
TEST(KVRDevFileServerExe, AKilledServerLeavesNoHalfUploadedFile) {
    KVRTempDir data, local;
    const fs::path folder = data.path() / "F";
    fs::create_directories(folder);
    std::ofstream(folder / "old.bin.u7") << "older";
    const std::string src = (local.path() / "big.bin").string();
    {
        std::ofstream out(src, std::ios::binary);
        // Two MiB of data, far more than the 64 KiB threshold below, so the upload is still
        // running when the server is killed.
        for (int i = 0; i < 2 * 1024 * 1024; ++i) out.put(static_cast<char>(i * 31));
    }
    // Covers both a new target and one that already holds "older", whose five bytes must survive.
    for (const std::string target : {"new.bin.u7", "old.bin.u7"}) {
        SCOPED_TRACE(target);
        // A new server and client per target; the data folder is shared across both passes and
        // both restarts.
        ServerChild server(data.str());
        ASSERT_GT(server.filePort, 0);
        auto loop = std::make_shared<KVRManualRunLoop>();
        auto rec = std::make_shared<Recorder>();
        KVRFileTransfer transfer(loop, "127.0.0.1", server.filePort, rec);
        ASSERT_TRUE(transfer.upload(src, "F\\" + target));
        // The client sends a part per reply only while its loop runs: stop once the server holds some.
        auto partFile = [&] {
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string()[0] == '.' && e.file_size() >= 64 * 1024) return true;
            return false;
        };
        ASSERT_TRUE(kvrtest::eventually([&] {
            loop->runPending();
            return partFile();
        }));
        server.kill();
        ASSERT_TRUE(kvrtest::eventually([&] {
            loop->runPending();
            return !rec->events.empty();
        }));
        // The kill must produce exactly one failure event, and no success, for the interrupted
        // upload.
        EXPECT_EQ(rec->events, std::vector<std::string>{"failed 0"});

        ServerChild again(data.str());
        ASSERT_GT(again.filePort, 0);
        // The lister reuses the Recorder, so its list result is the second event after the failed
        // upload.
        KVRFileTransfer lister(loop, "127.0.0.1", again.filePort, rec);
        ASSERT_TRUE(lister.fileLstInFoler("F"));
        ASSERT_TRUE(kvrtest::eventually([&] {
            loop->runPending();
            return rec->events.size() == 2;
        }));
        std::vector<std::string> listed;
        for (const auto& r : rows(rec->lastList))
            listed.push_back(r.getFileName() + ":" + std::to_string(r.getFileSize()));
        // Only the pre-existing file is listed, at its original 5 bytes, in both passes.
        EXPECT_EQ(listed, std::vector<std::string>{"old.bin:5"});
        EXPECT_EQ(httpBody(again.filePort, "/F/old.bin.u7"), "older");
        EXPECT_EQ(httpBody(again.filePort, "/F/new.bin.u7"), "(HTTP/1.0 404)");
        // The part file the killed server left is gone once it starts again.
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
}
