// The desktop client on a virtual display with a window manager, started as a desktop's link handler
// starts it (no --new-instance): a crashed client's socket is taken over; a second start for the same
// lecture hands its URL over, exits 0 and brings the running window to the front; one for another server
// asks the user, and Escape keeps the running room.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/KVRChildProcess.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// The first line a command prints, or nothing when it fails.
std::optional<std::string> firstLine(const std::string& command) {
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    const int rc = ::pclose(p);
    if (!read || rc != 0) return std::nullopt;
    std::string out = line;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class SingleInstanceClient : public KVRDevServerRoom {
protected:
    void SetUp() override {
        KVRDevServerRoom::SetUp();
        for (const char* sub : {"run", "tmp", "docs", "config/kelvara", "data"})
            fs::create_directories(dir.path() / sub);
        for (const char* sub : {"run", "tmp", "config", "config/kelvara"})
            fs::permissions(dir.path() / sub, fs::perms::owner_all);
        // Settings that skip the start-up device check nobody could answer.
        std::ofstream(dir.path() / "config" / "kelvara" / "kelvara_audio_config.txt") << "-1|-1|1|";
        windowManager_ =
            std::make_unique<kvrtest::ChildProcess>(std::vector<std::string>{"/usr/bin/openbox"}, path("openbox.out"));
        ASSERT_TRUE(kvrtest::eventually(
            [] {
                return firstLine("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' && echo y").has_value();
            },
            20s))
            << kvrtest::readFile(path("openbox.out"));
    }
    void TearDown() override {
        for (auto& c : clients_) c.reset();
        windowManager_.reset();
        KVRDevServerRoom::TearDown();
    }
    fs::path socketPath() const { return dir.path() / "run" / "kelvara.instance"; }
    kvrtest::ChildProcess& start(const std::string& launch, const std::string& name) {
        clients_.push_back(std::make_unique<kvrtest::ChildProcess>(
            std::vector<std::string>{"/usr/bin/env", "TMPDIR=" + (dir.path() / "tmp").string(),
                                     "XDG_DOCUMENTS_DIR=" + (dir.path() / "docs").string(),
                                     "XDG_RUNTIME_DIR=" + (dir.path() / "run").string(),
                                     "XDG_CONFIG_HOME=" + (dir.path() / "config").string(),
                                     "XDG_DATA_HOME=" + (dir.path() / "data").string(), KVR_CLIENT_EXE, launch},
            path(name + ".out")));
        return *clients_.back();
    }
    std::string clientLog() const {
        std::string all;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(dir.path() / "docs", ec))
            if (f.is_regular_file()) all += kvrtest::readFile(f.path());
        return all;
    }
    std::string diagnostics() const {
        std::string all = clientLog();
        for (const char* n : {"first", "second", "other"})
            all += "\n--- " + std::string(n) + "\n" + kvrtest::readFile(path(std::string(n) + ".out"));
        return all;
    }
    static std::optional<pid_t> activeWindowPid() {
        const auto pid = firstLine("xdotool getactivewindow getwindowpid");
        if (!pid) return std::nullopt;
        return static_cast<pid_t>(std::atoi(pid->c_str()));
    }

    std::unique_ptr<kvrtest::ChildProcess> windowManager_;
    std::vector<std::unique_ptr<kvrtest::ChildProcess>> clients_;
};
}  // namespace

TEST_F(SingleInstanceClient, ASecondStartHandsItsUrlOverAndTheRunningWindowComesForward) {
    // What a crashed client leaves: a socket file no one listens on.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath().c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    const std::string lecture = url("lect1", 1);
    auto& first = start(lecture, "first");
    ASSERT_TRUE(
        kvrtest::eventually([&] { return clientLog().find("join step in-room: ok") != std::string::npos; }, 60s))
        << diagnostics();
    EXPECT_NE(clientLog().find("taking over the stale socket"), std::string::npos) << diagnostics();

    // Another program's window comes over the client's and takes the focus.
    kvrtest::ChildProcess cover({"/usr/bin/xmessage", "-geometry", "1200x760+0+0", "another program"},
                                path("cover.out"));
    ASSERT_TRUE(kvrtest::eventually([&] { return activeWindowPid() != first.pid(); }, 20s));

    // The portal link clicked again: the second start hands it over and ends; the lecture comes forward.
    auto& second = start(lecture, "second");
    EXPECT_EQ(second.wait(30s), 0) << diagnostics();
    EXPECT_NE(kvrtest::readFile(path("second.out")).find("handed the launch request"), std::string::npos);
    EXPECT_TRUE(kvrtest::eventually([&] { return activeWindowPid() == first.pid(); }, 20s))
        << "the running client's window is not the active one\n"
        << diagnostics();
    EXPECT_NE(clientLog().find("Launch request for the lecture already open"), std::string::npos) << diagnostics();

    // A link to another server asks; Escape answers "Cancel", and the lecture goes on as it was.
    auto& other = start(
        kvrtest::launchUrl(server.ports().main, server.ports().relay, "lect1", 1, "&ServerIP=10.255.0.1"), "other");
    EXPECT_EQ(other.wait(30s), 0) << diagnostics();
    std::optional<std::string> box;
    ASSERT_TRUE(kvrtest::eventually(
        [&] { return (box = firstLine("xdotool search --onlyvisible --name '^Kelvara$'")).has_value(); }, 20s))
        << "no question was asked\n"
        << diagnostics();
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + *box + " key Escape").c_str()), 0);
    EXPECT_TRUE(kvrtest::eventually(
        [&] { return clientLog().find("declined by the user; this room stays") != std::string::npos; }, 20s))
        << diagnostics();
    EXPECT_FALSE(first.wait(1s)) << "the lecture is still running";
    first.terminate();
    EXPECT_EQ(first.wait(60s), 0) << diagnostics();
}
