// kelvara-bot's shared files: one bot shares a file, the other lists it on the announcement and fetches it.
#include <gtest/gtest.h>

#include <fstream>

#include "app/KVRReportJson.h"
#include "support/KVRChildProcess.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"

using namespace std::chrono_literals;

namespace {
// Returns the last non-empty line parsed as JSON. For "a\n{...}\n\n" the trailing newlines are
// skipped and only "{...}" is read; text that is empty or only newlines gives null. Parsing
// without exceptions means a broken line fails the callers' is_object check instead of throwing.
kvr::ReportJson lastReport(const std::string& text) {
    auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return nullptr;
    auto start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return kvr::ReportJson::parse(text.substr(start, end - start + 1), nullptr, false);
}

// The byte at offset i is i*7 + i/251, cut to a char, so the pattern shifts every 251 bytes (byte
// 251 is 222, not 221). A 32768-byte part written at the wrong offset therefore no longer matches.
std::string writeFile(const std::filesystem::path& path, size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + i / 251));
    return path.string();
}
}  // namespace

class BotShareFiles : public KVRDevServerRoom {};

TEST_F(BotShareFiles, SharedFileReachesTheOtherBotByteForByteAndADuplicateNameIsRefused) {
    // Both files are named notes.pdf but live in different folders; the student shares its own
    // copy at 3.5 s, after its fetch at 3 s, and the room must refuse it as a duplicate name.
    const std::string original = writeFile(dir.path() / "lect" / "notes.pdf", 100000);
    const std::string mine = writeFile(dir.path() / "stud" / "notes.pdf", 1000);
    const std::string fetched = path("fetched.pdf");
    kvrtest::ChildProcess lect(
        {KVR_BOT_EXE, "--url", url("lect1", 1), "--wait-users", "2", "--share-file", "0.2:" + original},
        path("lect.out"));
    // The student's first listing (on entry) is empty; it learns of the file only through the announcement.
    kvrtest::ChildProcess stud({KVR_BOT_EXE, "--url", url("stud1", 0), "--wait-users", "2", "--fetch-shared",
                                "3:notes.pdf:" + fetched, "--share-file", "3.5:" + mine},
                               path("stud.out"));
    // Waits only for the outcome of the student's share, whether it succeeded or failed; the
    // outcome itself is checked after both bots have exited.
    auto finished = [&] {
        const auto text = kvrtest::readFile(path("stud.out"));
        return text.find("share-file " + mine + " failed") != std::string::npos ||
               text.find("share-file " + mine + " ok") != std::string::npos;
    };
    ASSERT_TRUE(kvrtest::eventually(finished, 30s))
        << kvrtest::readFile(path("lect.out")) << kvrtest::readFile(path("stud.out"));
    lect.terminate();
    stud.terminate();
    EXPECT_EQ(lect.wait(10s), 0);
    EXPECT_EQ(stud.wait(10s), 0);

    EXPECT_EQ(kvrtest::readFile(fetched), kvrtest::readFile(original));
    const auto s = lastReport(kvrtest::readFile(path("stud.out")));
    ASSERT_TRUE(s.is_object()) << kvrtest::readFile(path("stud.out"));
    const auto& shared = s["sharedFiles"];
    // Transfers are listed in the order they ran: the fetch first, then the refused share. Either
    // refusal wording is accepted.
    ASSERT_EQ(shared["transfers"].size(), 2u) << shared.dump();
    EXPECT_EQ(shared["transfers"][0]["result"], "ok") << shared.dump();
    const std::string refused = shared["transfers"][1]["result"];
    EXPECT_EQ(refused.rfind("failed: ", 0), 0u) << refused;
    EXPECT_TRUE(refused.find("already shared") != std::string::npos ||
                refused.find("IDS_SAME_FILE_NAME") != std::string::npos)
        << refused;
    // At least two listings: the empty one taken on entry and the one taken after the
    // announcement.
    EXPECT_GE(shared["listings"].get<int>(), 2) << shared.dump();
    const kvr::ReportJson listed = {{{"name", "notes.pdf"}, {"owner", "lect1"}, {"size", 100000}}};
    EXPECT_EQ(shared["listing"], listed) << shared.dump();
    bool announced = false;
    // The announcement is taken to be client command 14 sent by lect1.
    for (const auto& c : s["clientCommands"]) announced |= c[0] == 14 && c[1] == "lect1";
    EXPECT_TRUE(announced) << s["clientCommands"].dump();

    // Each tenth of each transfer is a line: 100000 bytes go in parts of 32768.
    const std::string lectOut = kvrtest::readFile(path("lect.out"));
    // Parts end at 32768, 65536, 98304 and 100000 bytes, which is 32.8%, 65.5%, 98.3% and 100%;
    // rounded down to tenths they are logged as 30%, 60%, 90% and 100%.
    for (const char* percent : {"30%", "60%", "90%", "100%"})
        EXPECT_NE(lectOut.find("kelvara-bot: shared file " + original + " " + percent + "\n"), std::string::npos)
            << percent << "\n"
            << lectOut;
    // On the receiving side the progress line names the file by its shared name rather than by a
    // path.
    EXPECT_NE(kvrtest::readFile(path("stud.out")).find("kelvara-bot: shared file notes.pdf 100%\n"), std::string::npos);

    const auto l = lastReport(lectOut);
    ASSERT_TRUE(l.is_object());
    EXPECT_EQ(l["sharedFiles"]["transfers"][0]["result"], "ok") << l["sharedFiles"].dump();
}
