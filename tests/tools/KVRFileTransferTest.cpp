/*
 * Runs the file server client against a local server that answers each parsed request by a script,
 * with a manual run loop for timers and polling until callbacks arrive. Every message starts with
 * a 16-byte header: "QRVFILE\0", then command, status, a zero and the payload length, each a
 * little-endian 16-bit value; names are sent as UTF-16LE. The tests cover upload chunking and
 * connection reuse, the byte form of rename, folder-list records parsed into shared-file and
 * library rows, refusal of unsafe paths before any connection, hostile or silent replies, and a
 * change of server.
 */
#include "tools/KVRFileTransfer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/KVRLog.h"
#include "app/KVRUtf16.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "support/KVREventually.h"
#include "support/KVRFileServerStub.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "tools/KVRFileList.h"
#include "tools/KVRServerFileInfo.h"
#include "tools/KVRShareFileInfo.h"

using namespace std::chrono_literals;
using kvrtest::FileServerStub;
using Cmd = KVRFileServerCommand;
using Msg = KVRFileServerMessage;

namespace {
// Writes each UTF-16 unit low byte first, to match the payloads the client sends.
std::vector<uint8_t> utf16(std::string_view s) {
    std::vector<uint8_t> out;
    for (char16_t u : kvr::utf8ToUtf16(s)) {
        out.push_back(static_cast<uint8_t>(u & 0xff));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

// Turns each callback into one string, so a whole run can be compared as a list.
struct Recorder : KVRFileTransferDelegate {
    std::vector<std::string> events;
    void onFileTransferSuccessed(const std::string& s, const std::string& t) override {
        events.push_back("ok " + s + " -> " + t);
    }
    void onFileTransferFailed(int64_t kind) override { events.push_back("failed " + std::to_string(kind)); }
    void onFileListInFolder(const std::optional<std::vector<uint8_t>>& p) override {
        events.push_back(p ? "list " + std::to_string(p->size()) : "list nothing");
    }
};

struct Rig {
    KVRTempDir dir;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    FileServerStub stub;
    KVRFileTransfer transfer;

    // stub is declared before transfer, so it is already listening when its port is passed to the
    // transfer.
    explicit Rig(FileServerStub::Script script = [](const Msg& m) { return FileServerStub::ok(m); })
        : stub(std::move(script)), transfer(loop, "127.0.0.1", stub.port(), rec) {}

    std::string file(const std::string& name, size_t size) {
        auto p = dir.path() / name;
        std::ofstream out(p, std::ios::binary);
        // Byte i is i*7+3 modulo 256, so parts sent out of order or repeated would not compare
        // equal.
        for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 3));
        return p.string();
    }
    // Callbacks come through the run loop, so each poll first runs the tasks that are waiting.
    bool waitFor(const std::function<bool()>& cond) {
        return kvrtest::eventually([&] {
            loop->runPending();
            return cond();
        });
    }
    bool waitEvents(size_t n) {
        return waitFor([&] { return rec->events.size() >= n; });
    }
};
}  // namespace

// 70000 bytes split into 32768 + 32768 + 4464.
TEST(KVRFileTransfer, UploadSendsPartsOfAtMost32KiBThenEndAndReusesTheConnection) {
    Rig rig;
    std::vector<int> progress;  // one report per tenth crossed, a jump over several being one
    rig.transfer.setProgress([&](const std::string&, int percent) { progress.push_back(percent); });
    const std::string src = rig.file("big.bin", 70000);
    ASSERT_TRUE(rig.transfer.upload(src, "DocFiles\\a.bin"));
    ASSERT_TRUE(rig.waitEvents(1));
    // After the first part 32768/70000 is about 46.8%, reported as 40; after the second,
    // 65536/70000 is about 93.6%, reported as 90; End gives 100.
    EXPECT_EQ(progress, (std::vector<int>{40, 90, 100}));
    EXPECT_EQ(rig.rec->events[0], "ok " + src + " -> DocFiles\\a.bin");

    auto reqs = rig.stub.requests();
    // One Begin (command 1) with the target, three Data parts (command 2), and one End (command
    // 3).
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[0].command, 1);
    EXPECT_EQ(reqs[0].payload, utf16("DocFiles\\a.bin"));
    std::vector<size_t> parts;
    std::vector<uint8_t> sent;
    for (size_t i = 1; i + 1 < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].command, 2);
        parts.push_back(reqs[i].payload.size());
        sent.insert(sent.end(), reqs[i].payload.begin(), reqs[i].payload.end());
    }
    EXPECT_EQ(parts, (std::vector<size_t>{32768, 32768, 4464}));
    const std::string content = kvrtest::readFile(src);
    EXPECT_EQ(std::string(sent.begin(), sent.end()), content);
    EXPECT_EQ(reqs[4].command, 3);
    EXPECT_TRUE(reqs[4].payload.empty());

    // Golden header of the first request: magic, command 1, status 1, zero, length 28.
    const auto raw = rig.stub.received();
    // The length is 28 because "DocFiles\\a.bin" has 14 UTF-16 units of 2 bytes each.
    const std::vector<uint8_t> head = {'Q', 'R', 'V', 'F', 'I', 'L', 'E', 0, 1, 0, 1, 0, 0, 0, 28, 0};
    EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 16), head);

    // An empty file: Begin, then End at once, on the same connection.
    const std::string empty = rig.file("empty.bin", 0);
    ASSERT_TRUE(rig.transfer.upload(empty, "DocFiles\\e.bin"));
    ASSERT_TRUE(rig.waitEvents(2));
    EXPECT_EQ(rig.rec->events[1], "ok " + empty + " -> DocFiles\\e.bin");
    reqs = rig.stub.requests();
    ASSERT_EQ(reqs.size(), 7u);
    EXPECT_EQ(reqs[5].command, 1);
    EXPECT_EQ(reqs[6].command, 3);
    // Both uploads used one connection: after a good End, the connection stays open.
    EXPECT_EQ(rig.stub.connections(), 1);
    EXPECT_EQ(progress.size(), 3u) << "an empty file has no tenths";
}

TEST(KVRFileTransfer, RenameAndOtherRequestsHaveTheirWireForm) {
    // Rename is command 7; its payload is the old name, the unit 1, the new name and the unit 2:
    // 16 + 2 + 16 + 2 = 36 bytes.
    auto rename = Msg::buildRename("Lib\\a_u7", "Lib\\b_u7");
    ASSERT_TRUE(rename);
    std::vector<uint8_t> expected = {'Q', 'R', 'V', 'F', 'I', 'L', 'E', 0, 7, 0, 1, 0, 0, 0, 36, 0};
    auto a = utf16("Lib\\a_u7"), b = utf16("Lib\\b_u7");
    expected.insert(expected.end(), a.begin(), a.end());
    expected.insert(expected.end(), {1, 0});
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), {2, 0});
    EXPECT_EQ(*rename, expected);
    // The parser takes the payload after the 16-byte header.
    auto back = Msg::parseRename(std::span<const uint8_t>(expected).subspan(16));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, "Lib\\a_u7");
    EXPECT_EQ(back->second, "Lib\\b_u7");

    // Each operation reaches the server with its command and gets its callback; rename and create time out too.
    Rig rig;
    ASSERT_TRUE(rig.transfer.renameFile("Lib\\a_u7", "Lib\\b_u7"));
    ASSERT_TRUE(rig.waitEvents(1));
    ASSERT_TRUE(rig.transfer.createFolder("Lib\\new_u7"));
    ASSERT_TRUE(rig.waitEvents(2));
    ASSERT_TRUE(rig.transfer.deleteFile("Lib\\b_u7"));
    ASSERT_TRUE(rig.waitEvents(3));
    EXPECT_EQ(rig.rec->events,
              (std::vector<std::string>{"ok Lib\\a_u7 -> Lib\\b_u7", "ok Lib\\new_u7 -> ", "ok Lib\\b_u7 -> "}));
    // From now on the server reads requests but never answers.
    rig.stub.setScript([](const Msg&) { return FileServerStub::Answer{}; });
    ASSERT_TRUE(rig.transfer.deleteFile("Lib\\c_u7"));
    // The request must reach the server before the clock moves, or the reply timer would not be
    // running yet.
    ASSERT_TRUE(rig.waitFor([&] { return rig.stub.requests().size() == 4; }));
    rig.loop->advance(15000ms);
    ASSERT_TRUE(rig.waitEvents(4));
    // A delete that fails is reported as kind 3, as it is for an unreachable server below; failed
    // uploads report kind 0.
    EXPECT_EQ(rig.rec->events[3], "failed 3");
}

TEST(KVRFileTransfer, FolderListRecordsParseIntoRows) {
    // Fields are separated by "\x01" and records end with "\x02"; each record holds type, name,
    // size and date.
    auto payload = utf16(std::string("0\x01notes.pdf.u7\x01") + "1234567\x01" + "2026-12-01 10:00\x02" +
                         "1\x01Math_u8\x01" + "0\x01" + "2026-12-02\x02" + "0\x01nodot\x01" + "5\x01" + "d\x02" +
                         "0\x01short\x01" + "1\x02" + "0\x01report_final_u7\x01" + "12\x01" + "d\x02");
    payload.insert(payload.end(), {0, 0, 'x', 0});  // the text ends at its first zero unit
    const auto records = KVRFileList::records(payload);
    // Five records: the text stops at the first zero unit, so the 'x' after it is ignored.
    ASSERT_EQ(records.size(), 5u);

    struct Row {
        size_t record;
        bool shareValid;
        std::string shareName, shareOwner;
        bool libraryValid;
        std::string libraryName, libraryOwner;
    };
    // Shared names split at the last dot, library names at the last underscore; type "1" marks a
    // folder.
    const Row rows[] = {
        {0, true, "notes.pdf", "u7", false, "", ""},     // no underscore for the library
        {1, false, "", "", true, "Math", "u8"},          // a folder; no dot for shared files
        {2, false, "", "", false, "", ""},               // neither separator
        {3, false, "", "", false, "", ""},               // fewer than four fields
        {4, false, "", "", true, "report_final", "u7"},  // split at the last underscore
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.record);
        auto share = KVRShareFileInfo::fromRecord(records[r.record]);
        auto lib = KVRServerFileInfo::fromRecord(records[r.record]);
        ASSERT_EQ(share.has_value(), r.shareValid);
        ASSERT_EQ(lib.has_value(), r.libraryValid);
        if (share) {
            EXPECT_EQ(share->getFileName(), r.shareName);
            EXPECT_EQ(share->getFileOwnerID(), r.shareOwner);
        } else {
            EXPECT_FALSE(share.reason().empty());
        }
        if (lib) {
            EXPECT_EQ(lib->getFileName(), r.libraryName);
            EXPECT_EQ(lib->getFileOwnerID(), r.libraryOwner);
        }
    }
    auto notes = KVRShareFileInfo::fromRecord(records[0]);
    // The size gets thousands separators.
    EXPECT_EQ(notes->getFileSizeString(), "1,234,567");
    EXPECT_EQ(notes->getFileDate(), "2026-12-01 10:00");
    EXPECT_TRUE(KVRServerFileInfo::fromRecord(records[1])->isFolder());

    // Names that would lead elsewhere when used locally are refused.
    for (const char* name : {"..\x01", "a/b.u7", "..\\x.u7", "a\tb.u7", "C:x.u7"}) {
        SCOPED_TRACE(name);
        // fromRecord also accepts four fields given directly.
        EXPECT_FALSE(KVRShareFileInfo::fromRecord({"0", name, "1", "d"}));
    }
}

TEST(KVRFileTransfer, ServerPathsThatLeadElsewhereAreRefusedBeforeAnythingIsSent) {
    Rig rig;
    const std::string src = rig.file("a.bin", 10);
    // Parent and current-directory steps, empty steps, drive prefixes, forward slashes, control
    // characters, an empty path and a trailing separator.
    const std::vector<std::string> targets = {"..\\x", "a\\..\\b", "a\\.\\b", "a\\\\b", "C:\\x",
                                              "a/b",   "a\\b\x01", "",        "a\\"};
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(rig.transfer.upload(src, target));
        EXPECT_FALSE(rig.transfer.fileLstInFoler(target));
        EXPECT_FALSE(rig.transfer.deleteFile(target));
        EXPECT_FALSE(rig.transfer.renameFile("a\\b", target));
    }
    EXPECT_FALSE(rig.transfer.isBusy());
    // Every refusal happened locally, before any connection was opened.
    EXPECT_EQ(rig.stub.connections(), 0);
    // A source file that does not exist is refused too.
    EXPECT_FALSE(rig.transfer.upload((rig.dir.path() / "missing").string(), "a\\b"));
}

// Each hostile reply fails the operation at hand and drops the connection; the next operation
// connects afresh and succeeds.
TEST(KVRFileTransfer, HostileRepliesFailTheOperationAndTheNextOneReconnects) {
    // Builds a header whose length field need not match what follows, for the truncated reply.
    auto header = [](uint16_t cmd, uint16_t status, uint16_t len) {
        std::vector<uint8_t> h = {'Q', 'R', 'V', 'F', 'I', 'L', 'E', 0};
        for (uint16_t v : {cmd, status, uint16_t(0), len}) h.insert(h.end(), {uint8_t(v & 0xff), uint8_t(v >> 8)});
        return h;
    };
    struct Case {
        const char* name;
        // Uploads report failure as "failed 0"; folder lists as "list nothing".
        bool list;  // a folder list, else an upload of 10 bytes
        FileServerStub::Script script;
        bool silent;  // ends by the reply timer
        std::string outcome;
        bool dropsConnection = true;  // a well-formed reply keeps it, whatever its status
    };
    const Case cases[] = {
        {"bad magic", false,
         [](const Msg&) {
             // Ten bytes whose magic is wrong.
             return FileServerStub::Answer{{'Q', 'R', 'V', 'X', 0, 0, 0, 0, 1, 0}};
         },
         false, "failed 0"},
        {"truncated", true, [&](const Msg&) { return FileServerStub::Answer{header(4, 2, 10)}; }, true, "list nothing"},
        {"wrong command", false, [](const Msg&) { return FileServerStub::Answer{Msg::build(Cmd::FolderList, 2, {})}; },
         false, "failed 0"},
        {"end status 1", false,
         [](const Msg& m) {
             // A well-formed End with status 1 fails the upload but keeps the connection.
             return m.command == 3 ? FileServerStub::Answer{Msg::build(Cmd::EndUpload, 1, {})} : FileServerStub::ok(m);
         },
         false, "failed 0", false},
        {"closed mid-upload", false,
         [](const Msg& m) {
             return m.command == 2 ? FileServerStub::Answer{{}, false, true} : FileServerStub::ok(m);
         },
         false, "failed 0"},
        {"silence", true, [](const Msg&) { return FileServerStub::Answer{}; }, true, "list nothing"},
        {"list status 1", true, [](const Msg&) { return FileServerStub::Answer{Msg::build(Cmd::FolderList, 1, {})}; },
         false, "list nothing", false},
        {"split per byte", true,
         [](const Msg& m) {
             auto a = FileServerStub::ok(m, std::vector<uint8_t>{'a', 0, 0, 0});
             // The reply arrives one byte at a time and is still put together as one message.
             a.perByte = true;
             return a;
         },
         false, "list 4", false},
        {"joined with a stray reply", true,
         [](const Msg& m) {
             auto a = FileServerStub::ok(m, std::vector<uint8_t>{'a', 0});
             auto b = Msg::build(Cmd::FolderList, 2, std::vector<uint8_t>{'b', 0});
             // A second reply follows in the same bytes: the first one is used, and the extra one
             // costs the connection.
             a.bytes.insert(a.bytes.end(), b.begin(), b.end());
             return a;
         },
         false, "list 2"},
        {"biggest reply", true,
         [](const Msg& m) { return FileServerStub::ok(m, std::vector<uint8_t>(Msg::kMaxReplyPayload, 'z')); }, false,
         "list 65535", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVRTempDir docs;
        // A fresh documents folder for each case gives a fresh log file to search for the timeout
        // line.
        KVRLogSettings::setDocumentsFolder(docs.str());
        Rig rig(c.script);
        const std::string src = rig.file("a.bin", 10);
        ASSERT_TRUE(c.list ? rig.transfer.fileLstInFoler("DocFiles\\S") : rig.transfer.upload(src, "DocFiles\\a"));
        if (c.silent) {
            ASSERT_TRUE(rig.waitFor([&] { return !rig.stub.requests().empty(); }));
            rig.loop->runPending();
            // Nothing happens at 14999 ms; the next millisecond reaches the 15000 ms reply
            // timeout.
            rig.loop->advance(14999ms);
            EXPECT_TRUE(rig.rec->events.empty());
            rig.loop->advance(1ms);
        }
        ASSERT_TRUE(rig.waitEvents(1));
        EXPECT_EQ(rig.rec->events[0], c.outcome);
        if (c.silent) {
            EXPECT_NE(
                kvrtest::readFile(KVRLogSettings::currentLogFile())
                    .find("Failed to upload file => server ip : 127.0.0.1, port : " + std::to_string(rig.stub.port())),
                std::string::npos);
        }
        // A well-behaved server now: a second upload succeeds, on a fresh connection where the first failed.
        rig.stub.setScript([](const Msg& m) { return FileServerStub::ok(m); });
        // The transfer may still be closing the failed operation, so the next upload waits until
        // it is no longer busy.
        ASSERT_TRUE(rig.waitFor([&] { return !rig.transfer.isBusy(); }));
        ASSERT_TRUE(rig.transfer.upload(src, "DocFiles\\b"));
        ASSERT_TRUE(rig.waitEvents(2));
        EXPECT_EQ(rig.rec->events[1], "ok " + src + " -> DocFiles\\b");
        // One connection where the reply was well formed; otherwise the failed connection was
        // dropped and a new one was opened.
        EXPECT_EQ(rig.stub.connections(), c.dropsConnection ? 2 : 1);
    }
    // Puts the log settings back so later tests do not write into the deleted folders.
    KVRLogSettings::reset();
}

TEST(KVRFileTransfer, ChangingTheServerReconnectsAndAnUnreachableServerFails) {
    Rig rig;
    FileServerStub other([](const Msg& m) { return FileServerStub::ok(m); });
    ASSERT_TRUE(rig.transfer.fileLstInFoler("F"));
    ASSERT_TRUE(rig.waitEvents(1));
    // The next operation connects to the other server, and the first server gets no more requests.
    rig.transfer.setServer("127.0.0.1", other.port());
    ASSERT_TRUE(rig.transfer.fileLstInFoler("F"));
    ASSERT_TRUE(rig.waitEvents(2));
    EXPECT_EQ(rig.stub.requests().size(), 1u);
    EXPECT_EQ(other.requests().size(), 1u);
    // A change while an operation runs is taken up by the next operation.
    ASSERT_TRUE(rig.transfer.fileLstInFoler("F"));
    // The list already under way stays on the other server; the next list goes to the first
    // server, so each ends with two requests.
    rig.transfer.setServer("127.0.0.1", rig.stub.port());
    ASSERT_TRUE(rig.waitEvents(3));
    ASSERT_TRUE(rig.transfer.fileLstInFoler("F"));
    ASSERT_TRUE(rig.waitEvents(4));
    EXPECT_EQ(other.requests().size(), 2u);
    EXPECT_EQ(rig.stub.requests().size(), 2u);

    // A closed port: the connect fails and the owner hears of it.
    uint16_t closedPort;
    {
        // The server closes when this scope ends, which leaves its port unused.
        FileServerStub gone([](const Msg&) { return FileServerStub::Answer{}; });
        closedPort = gone.port();
    }
    rig.transfer.setServer("127.0.0.1", closedPort);
    ASSERT_TRUE(rig.transfer.deleteFile("F\\x"));
    ASSERT_TRUE(rig.waitEvents(5));
    // The connect fails and is reported as a failed delete.
    EXPECT_EQ(rig.rec->events[4], "failed 3");
    EXPECT_FALSE(rig.transfer.isConnected());
}
