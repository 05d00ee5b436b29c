// The desktop client as the lecturer on a virtual display, and a student bot that acts as a modified
// client: it publishes a state naming itself chair and then tries to put the lecturer out. The lecturer's
// client stays in the room as its chair and says in its log what it refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"

using namespace std::chrono_literals;

namespace {
class HostileClient : public KVRDevServerRoom {
protected:
    void TearDown() override {
        for (auto* c : {&client_, &student_})
            if (*c) {
                (*c)->terminate();
                (*c)->wait(20s);
            }
        KVRDevServerRoom::TearDown();
    }
    void startClient(const std::string& launchUrl) {
        client_ = std::make_unique<kvrtest::ChildProcess>(home_.command(KVR_CLIENT_EXE, {"--new-instance", launchUrl}),
                                                          path("client.out"));
    }
    std::string clientLog() const { return home_.log(); }
    std::string diagnostics() const {
        return clientLog() + "\n--- client\n" + kvrtest::readFile(path("client.out")) + "\n--- student\n" +
               kvrtest::readFile(path("student.out"));
    }

    kvrtest::ClientHome home_{dir.path()};
    std::unique_ptr<kvrtest::ChildProcess> client_, student_;
};
}  // namespace

TEST_F(HostileClient, AStudentBotCannotTakeTheChairFromTheLecturersClient) {
    startClient(url("lect1", 1));
    student_ = std::make_unique<kvrtest::ChildProcess>(
        std::vector<std::string>{KVR_BOT_EXE, "--url", url("stud1", 0), "--wait-users", "2", "--skip-own-rights",
                                 "--publish", "1:adminid=stud1", "--command", "2:17@lect1"},
        path("student.out"));

    // The bot's side: it made itself chair and published it, then sent the kick-out; the server took both.
    ASSERT_TRUE(kvrtest::eventually(
        [&] {
            const auto out = kvrtest::readFile(path("student.out"));
            return out.find("publish adminid=stud1 ok") != std::string::npos &&
                   out.find("command 17 to lect1 ok") != std::string::npos;
        },
        90s))
        << diagnostics();

    // The lecturer's side: both refused and logged, naming the student; the client is still running.
    ASSERT_TRUE(kvrtest::eventually(
        [&] {
            const auto log = clientLog();
            return log.find("Conference state published by stud1 ignored") != std::string::npos &&
                   log.find("Client command Kickout from stud1 ignored") != std::string::npos;
        },
        20s))
        << diagnostics();
    EXPECT_FALSE(client_->wait(1s).has_value()) << diagnostics();

    // The student leaves; the lecturer's client closes in order, never having been put out.
    student_->terminate();
    EXPECT_EQ(student_->wait(20s), std::optional<int>(0)) << diagnostics();
    client_->terminate();
    EXPECT_EQ(client_->wait(30s), std::optional<int>(0)) << diagnostics();
    EXPECT_EQ(clientLog().find("IDS_KICKED_OUT"), std::string::npos);
}
