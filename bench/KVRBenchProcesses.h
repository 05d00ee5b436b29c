#pragma once
// What the benchmarks that run whole programs share: reading files, starting and stopping children,
// the development server and its ports, a process's CPU and memory from /proc, the desktop client on a
// private folder set, the load average.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvrbench {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts `args` with stdout and stderr into `out`; -1 when it cannot.
inline pid_t spawn(const std::vector<std::string>& args, const fs::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// True once the child has ended within `limit`; its exit status in `status` when given.
inline bool waitChild(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) == pid) {
            if (status) *status = s;
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// SIGTERM, and SIGKILL when it has not ended after `grace`.
inline void stopChild(pid_t pid, std::chrono::milliseconds grace = 30s) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (waitChild(pid, grace)) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

inline std::optional<uint16_t> jsonPort(const std::string& text, const std::string& key) {
    const size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos) return std::nullopt;
    return static_cast<uint16_t>(std::atoi(text.c_str() + at + key.size() + 3));
}

inline std::string launchUrl(uint16_t main, uint16_t relay, const std::string& uid, int role, const std::string& room,
                             int maxUsers) {
    return "kelvara://launch?UpdaterKey=&ServerIP=127.0.0.1&MainServerPort=" + std::to_string(main) +
           "&FileServerPort=" + std::to_string(relay) + "&UserID=" + uid + "&name=" + uid +
           "&TeacherID=lect1&roomname=" + room + "&maxuser=" + std::to_string(maxUsers) +
           "&IsTeacher=" + std::to_string(role) + "&CourseIDKey=" + room + "&RoomType=1";
}

// The load average over 1, 5 and 15 minutes.
inline std::string loadAverage() {
    std::string l = readFile("/proc/loadavg");
    return l.substr(0, l.find(' ', l.find(' ', l.find(' ') + 1) + 1));
}

// CPU seconds a process has used so far (user + system), from /proc/<pid>/stat; 0 once it is gone.
inline double cpuSeconds(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in MiB (the benchmark's own with "self").
inline double rssMiB(const std::string& pid = "self") {
    std::istringstream in(readFile("/proc/" + pid + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// The first process below `root` (children, depth first) whose command name is `name`.
inline std::optional<pid_t> descendantNamed(pid_t root, const std::string& name) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(root) + "/task", ec)) {
        std::istringstream children(readFile(task.path() / "children"));
        for (pid_t child; children >> child;) {
            std::string comm = readFile("/proc/" + std::to_string(child) + "/comm");
            if (!comm.empty() && comm.back() == '\n') comm.pop_back();
            if (comm == name) return child;
            if (auto deeper = descendantNamed(child, name)) return deeper;
        }
    }
    return std::nullopt;
}

// A kelvara-server child and the ports it bound.
struct DevServer {
    pid_t pid = -1;
    uint16_t mainPort = 0, relayPort = 0;
    explicit operator bool() const { return pid > 0 && mainPort && relayPort; }

    static DevServer start(const std::string& exe, const fs::path& work, std::vector<std::string> extra = {}) {
        DevServer s;
        std::vector<std::string> args{exe, "--data", (work / "data").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        s.pid = spawn(args, work / "server.out");
        std::optional<uint16_t> m, r;
        for (int i = 0; i < 200 && s.pid > 0 && !(m && r); ++i) {
            std::this_thread::sleep_for(50ms);
            const std::string status = readFile(work / "server.out");
            m = jsonPort(status, "main");
            r = jsonPort(status, "relay");
        }
        s.mainPort = m.value_or(0);
        s.relayPort = r.value_or(0);
        return s;
    }
};

// The desktop client's private folders: a temporary folder whose audio settings skip the start-up device
// check, and a documents folder for its log.
struct ClientFolders {
    fs::path tmp, docs;
    explicit ClientFolders(const fs::path& work) : tmp(work / "tmp"), docs(work / "docs") {
        const fs::path own = tmp / ("kelvara-" + std::to_string(::getuid()));
        fs::create_directories(own);
        fs::create_directories(docs);
        fs::permissions(tmp, fs::perms::owner_all);
        fs::permissions(own, fs::perms::owner_all);
        std::ofstream(own / "kelvara_audio_config.txt") << "-1|-1|1|";
    }
    // The environment part of the client's command line (through /usr/bin/env).
    std::vector<std::string> env() const {
        return {"/usr/bin/env", "TMPDIR=" + tmp.string(), "XDG_DOCUMENTS_DIR=" + docs.string()};
    }
    // Everything the client's diagnostic log holds so far.
    std::string logs() const {
        std::string all;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(docs / "kelvara_log", ec)) all += readFile(entry.path());
        return all;
    }
};
}  // namespace kvrbench
