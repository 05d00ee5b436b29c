// A participant running a modified client, against bots that run this client's core in a room of the
// development server: it cannot take the chair or put anyone out, and its flood does not hold a real
// kick-out back.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/KVRChildProcess.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRHostilePeer.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kvrtest::ChildProcess;
using kvrtest::eventually;

namespace {
class HostileRoom : public KVRDevServerRoom {
protected:
    // A bot in the room whose diagnostic log goes to a folder of its own.
    std::unique_ptr<ChildProcess> bot(const std::string& uid, int role, std::vector<std::string> more = {}) {
        fs::create_directories(dir.path() / uid);
        std::vector<std::string> args{KVR_BOT_EXE, "--url", url(uid, role), "--log", path(uid + "/bot.log")};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<ChildProcess>(args, path(uid + ".out"));
    }
    std::string diagnosticLog(const std::string& uid) const {
        std::string all;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(dir.path() / uid / "kelvara_log", ec))
            if (f.is_regular_file()) all += kvrtest::readFile(f.path());
        return all;
    }
    static bool inRoom(const ChildProcess& b) { return b.lastLineStarting("kelvara-bot: step in-room ok").has_value(); }
    static bool running(ChildProcess& b) { return !b.wait(0ms).has_value(); }
};
}  // namespace

TEST_F(HostileRoom, AStudentNamingItselfChairCannotPutTheLecturerOut) {
    auto lecturer = bot("lect1", 1);
    ASSERT_TRUE(eventually([&] { return inRoom(*lecturer); }, 20s)) << lecturer->output();
    auto student = bot("stud2", 0);
    ASSERT_TRUE(eventually([&] { return inRoom(*student); }, 20s)) << student->output();

    KVRHostilePeer peer(server.ports().main, server.ports().relay);
    ASSERT_TRUE(peer.join("stud1", "lect1"));
    ASSERT_TRUE(peer.publishSelfAsChair()) << "the server passes the state on, as a real one may";
    ASSERT_TRUE(peer.command("lect1", KVRClientCommandCode::Kickout));
    ASSERT_TRUE(peer.command("stud2", KVRClientCommandCode::Kickout));
    ASSERT_TRUE(peer.command("stud2", KVRClientCommandCode::ChangeDevice, "1|0|0|0|"));

    for (const char* uid : {"lect1", "stud2"}) {
        EXPECT_TRUE(eventually(
            [&] {
                const auto log = diagnosticLog(uid);
                return log.find("Conference state published by stud1 ignored") != std::string::npos &&
                       log.find("Client command Kickout from stud1 ignored") != std::string::npos;
            },
            20s))
            << uid << ":\n"
            << diagnosticLog(uid);
    }
    EXPECT_NE(diagnosticLog("stud2").find("Client command ChangeDevice from stud1 ignored"), std::string::npos);
    EXPECT_TRUE(running(*lecturer)) << lecturer->output();
    EXPECT_TRUE(running(*student)) << student->output();

    // Both leave in order, the room as the lecturer left it: its chair, nobody else on the floor.
    for (auto* b : {student.get(), lecturer.get()}) {
        b->terminate();
        EXPECT_EQ(b->wait(10s), std::optional<int>(0)) << b->output();
        auto report = b->lastLineStarting("{\"user\":");
        ASSERT_TRUE(report) << b->output();
        const std::string state = report->substr(report->find("\"state\":"));
        EXPECT_NE(state.find("\"admin\":\"lect1\""), std::string::npos) << *report;
        EXPECT_EQ(state.substr(0, state.find('}')).find("\"stud1\""), std::string::npos) << *report;
    }
}

// The peer floods a student with twenty thousand events before the lecturer puts that student out: the
// student leaves at once, long before it could have worked through the backlog at ten events a second.
TEST_F(HostileRoom, AFloodDoesNotHoldTheOwnersKickOutBack) {
    // The lecturer's clock starts when the fourth user enters, which the test makes happen after the flood.
    auto lecturer = bot("lect1", 1, {"--wait-users", "4", "--command", "1:17@stud2"});
    ASSERT_TRUE(eventually([&] { return inRoom(*lecturer); }, 20s)) << lecturer->output();
    auto student = bot("stud2", 0);
    ASSERT_TRUE(eventually([&] { return inRoom(*student); }, 20s)) << student->output();

    KVRHostilePeer peer(server.ports().main, server.ports().relay);
    ASSERT_TRUE(peer.join("stud1", "lect1"));
    auto state = peer.publishedFields();
    ASSERT_GE(state.size(), 13u);
    const std::string message(200, 'm');
    const size_t confirmed = peer.flood(20000, [&](size_t i) -> std::pair<uint16_t, std::string> {
        using enum KVRClientCommandCode;
        const std::string room = std::to_string(peer.roomNo());
        switch (i % 4) {
            case 0:
                return {code(KVRControlRequest::SendToClient),
                        "-1\x01stud2\x01"
                        "15\x04" +
                            message + "\x04\x02"};
            case 1:
                return {code(KVRControlRequest::SendToClient), room +
                                                                   "\x01\x01"
                                                                   "14\x04\x04\x02"};
            case 2: {
                auto f = state;
                f[5] = std::to_string(i % 3);  // the conference mode, again and again
                std::string text;
                for (size_t k = 0; k < f.size(); ++k) text += (k ? "\x01" : "") + f[k];
                return {code(KVRControlRequest::SetConfInfo), text + "\x02"};
            }
            default:
                return {code(KVRControlRequest::SendToClient),
                        "-1\x01stud2\x01"
                        "3\x04\x04\x02"};
        }
    });
    ASSERT_EQ(confirmed, 20000u);

    KVRHostilePeer fourth(server.ports().main, server.ports().relay);
    ASSERT_TRUE(fourth.join("stud3", "lect1"));
    // Put out: the program ends on a critical error, the lecturer's kick-out the last command it took.
    EXPECT_EQ(student->wait(30s), std::optional<int>(2)) << student->output();
    auto report = student->lastLineStarting("{\"user\":");
    ASSERT_TRUE(report) << student->output();
    EXPECT_NE(report->find("[17,\"lect1\",\"\"]]"), std::string::npos) << report->substr(0, 400);
    // Private messages shown before the kick-out: a handful, not the thousands the flood queued.
    size_t shown = 0;
    for (const auto& l : student->lines()) shown += l.rfind("kelvara-bot: message from stud1", 0) == 0;
    EXPECT_LT(shown, 300u);
    EXPECT_NE(diagnosticLog("stud2").find("Server event"), std::string::npos) << "the dropped flood is logged";

    lecturer->terminate();
    EXPECT_EQ(lecturer->wait(10s), std::optional<int>(0)) << lecturer->output();
}
