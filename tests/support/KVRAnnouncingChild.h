#pragma once
// A helper server for a test (a virtual X display, a private message bus) that picks its own free address
// and writes it to a pipe on start: `Xvfb -displayfd N`, `dbus-daemon --print-address=N`. Started before the
// test needs it, stopped by its PID when the object goes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace kvrtest {
class AnnouncingChild {
public:
    // `args` with "{fd}" where the pipe's descriptor number goes.
    explicit AnnouncingChild(std::vector<std::string> args,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        for (auto& a : args) {
            if (auto at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The first line is the address; the server keeps the pipe open or closes it, either is fine.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1) break;
            if (c == '\n') {
                address_ = line;
                break;
            }
            line += c;
        }
        ::close(fds[0]);
    }
    ~AnnouncingChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            ::usleep(20000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    AnnouncingChild(const AnnouncingChild&) = delete;
    AnnouncingChild& operator=(const AnnouncingChild&) = delete;

    // What the server announced (a display number, a bus address), or nothing when it did not start.
    const std::optional<std::string>& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::optional<std::string> address_;
};
}  // namespace kvrtest
