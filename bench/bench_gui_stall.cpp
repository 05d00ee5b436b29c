// The desktop client's main thread under a class: the client (offscreen, --test-camera, --watchdog) joins
// a room of the development server as its lecturer, with the server answering every request 0, 50 and
// 150 ms late, while 12 student bots enter one after the other, chat, draw and leave. Prints per delay the
// longest main-thread stall of the whole run and the longest over 100 ms from the connect on (the join
// and the class; the watchdog logs only those), the p99 event-loop lag the client's watchdog measured, the
// join time (from the connect to the room on screen, read from the client's log as it is written), and
// the load average, and lists the watchdog's stall lines. Goals: stall <= 50 ms and p99 lag <= 16 ms at
// every delay.
//
// Usage: bench_gui_stall [CLIENT]   (CLIENT: another build of the client for comparison; run without
// --watchdog when KVR_BENCH_NO_WATCHDOG is set, for builds that do not know it)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {
constexpr int kBots = 12;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& out) {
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

bool waitChild(pid_t pid, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void stopChild(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (waitChild(pid, 30s)) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::optional<uint16_t> jsonPort(const std::string& text, const std::string& key) {
    const size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos) return std::nullopt;
    return static_cast<uint16_t>(std::atoi(text.c_str() + at + key.size() + 3));
}

std::string launchUrl(uint16_t main, uint16_t relay, const std::string& uid, int role) {
    return "kelvara://launch?UpdaterKey=&ServerIP=127.0.0.1&MainServerPort=" + std::to_string(main) +
           "&FileServerPort=" + std::to_string(relay) + "&UserID=" + uid + "&name=" + uid +
           "&TeacherID=lect1&roomname=Stall&maxuser=50&IsTeacher=" + std::to_string(role) +
           "&CourseIDKey=STALL&RoomType=1";
}

std::string logs(const fs::path& docs) {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(docs / "kelvara_log", ec)) all += readFile(entry.path());
    return all;
}

std::string loadAverage() {
    std::string l = readFile("/proc/loadavg");
    return l.substr(0, l.find(' ', l.find(' ', l.find(' ') + 1) + 1));
}

struct Row {
    int delay = 0;
    std::string stall = "?", p99 = "?", stalls = "?";
    long long joinMs = -1;
    std::string load;
    std::vector<std::string> stallLines;  // the watchdog's own lines: how long, during what
    std::string classStall;               // the longest of them from the connect on
};

std::optional<Row> runOnce(const std::string& client, bool watchdog, int delay, const fs::path& work) {
    Row row;
    row.delay = delay;
    fs::create_directories(work);
    const pid_t server =
        spawn({KVR_SERVER_EXE, "--data", (work / "data").string(), "--delay-replies", std::to_string(delay)},
              work / "server.out");
    std::optional<uint16_t> mainPort, relayPort;
    for (int i = 0; i < 200 && !(mainPort && relayPort); ++i) {
        std::this_thread::sleep_for(50ms);
        const std::string status = readFile(work / "server.out");
        mainPort = jsonPort(status, "main");
        relayPort = jsonPort(status, "relay");
    }
    if (server <= 0 || !mainPort || !relayPort) {
        std::fprintf(stderr, "bench_gui_stall: the development server did not start\n");
        stopChild(server);
        return std::nullopt;
    }
    // The start-up device check is skipped through the audio settings of a private temporary folder.
    const fs::path tmp = work / "tmp", docs = work / "docs";
    const fs::path own = tmp / ("kelvara-" + std::to_string(::getuid()));
    fs::create_directories(own);
    fs::create_directories(docs);
    fs::permissions(tmp, fs::perms::owner_all);
    fs::permissions(own, fs::perms::owner_all);
    std::ofstream(own / "kelvara_audio_config.txt") << "-1|-1|1|";
    std::vector<std::string> args{"/usr/bin/env",
                                  "QT_QPA_PLATFORM=offscreen",
                                  "TMPDIR=" + tmp.string(),
                                  "XDG_DOCUMENTS_DIR=" + docs.string(),
                                  client,
                                  "--new-instance",
                                  "--test-camera"};
    if (watchdog) args.push_back("--watchdog");
    args.push_back(launchUrl(*mainPort, *relayPort, "lect1", 1));
    const pid_t lecturer = spawn(args, work / "client.out");

    // The join, timed by its log lines as they appear (both builds write them).
    std::optional<Clock::time_point> connected, inRoom;
    const auto joinLimit = Clock::now() + 90s;
    while (!inRoom && Clock::now() < joinLimit) {
        const std::string log = logs(docs);
        if (!connected && log.find("join step connect: ok") != std::string::npos) connected = Clock::now();
        if (log.find("join step in-room: ok") != std::string::npos) inRoom = Clock::now();
        std::this_thread::sleep_for(2ms);
    }
    if (!connected || !inRoom) {
        std::fprintf(stderr, "bench_gui_stall: the client did not join (delay %d ms)\n%s", delay,
                     readFile(work / "client.out").c_str());
        stopChild(lecturer);
        stopChild(server);
        return std::nullopt;
    }
    row.joinMs = std::chrono::duration_cast<std::chrono::milliseconds>(*inRoom - *connected).count();

    std::vector<pid_t> bots;
    for (int i = 1; i <= kBots; ++i) {
        const std::string id = "stud" + std::to_string(i);
        bots.push_back(spawn({KVR_BOT_EXE, "--url", launchUrl(*mainPort, *relayPort, id, 0), "--duration", "6",
                              "--chat", "1:hello from " + id, "--draw", "2:line:10,10,300,200", "--draw",
                              "3:rect:40,40,120,90", "--chat", "4:bye"},
                             work / (id + ".out")));
        std::this_thread::sleep_for(250ms);
    }
    for (pid_t bot : bots)
        if (!waitChild(bot, 60s)) stopChild(bot);
    std::this_thread::sleep_for(2s);  // the last leavings reach the lecturer's dispatcher
    row.load = loadAverage();
    stopChild(lecturer);
    stopChild(server);

    // Stalls from the connect on: the join and the class. Those before (the room's panels being built once,
    // with the web engine starting) are listed apart.
    const std::string all = logs(docs);
    const size_t joinAt = all.find("join step connect: ok");
    std::istringstream log(all);
    double longest = 0;
    size_t at = 0;
    for (std::string line; std::getline(log, line); at += line.size() + 1) {
        const size_t mark = line.find("watchdog: the main thread stalled for ");
        if (mark == std::string::npos) continue;
        const bool inClass = joinAt != std::string::npos && at > joinAt;
        row.stallLines.push_back((inClass ? "in class: " : "start-up: ") + line);
        if (inClass) longest = std::max(longest, std::atof(line.c_str() + mark + 38));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f (>100 only)", longest);
    row.classStall = longest > 0 ? text : "none > 100";
    const std::string out = readFile(work / "client.out");
    std::smatch m;
    if (std::regex_search(out, m,
                          std::regex("longest stall ([0-9.]+) ms, p99 lag ([0-9.]+) ms, stalls over 100 ms: (\\d+)"))) {
        row.stall = m[1];
        row.p99 = m[2];
        row.stalls = m[3];
    }
    return row;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string client = argc > 1 ? argv[1] : KVR_CLIENT_EXE;
    const bool watchdog = !std::getenv("KVR_BENCH_NO_WATCHDOG");
    std::printf("bench_gui_stall: %s, %d bots entering, chatting, drawing and leaving\n", client.c_str(), kBots);
    std::printf("load average at start: %s\n", loadAverage().c_str());
    const fs::path work = fs::temp_directory_path() / ("kvr-stall-bench-" + std::to_string(::getpid()));
    std::printf("%-9s %-19s %-18s %-12s %-13s %-9s %s\n", "delay ms", "longest stall ms", "in-class >100 ms",
                "p99 lag ms", "stalls>100ms", "join ms", "load (1/5/15 min)");
    int exitCode = 0;
    for (int delay : {0, 50, 150}) {
        auto row = runOnce(client, watchdog, delay, work / std::to_string(delay));
        if (!row) {
            exitCode = 1;
            continue;
        }
        std::printf("%-9d %-19s %-18s %-12s %-13s %-9lld %s\n", row->delay, row->stall.c_str(), row->classStall.c_str(),
                    row->p99.c_str(), row->stalls.c_str(), row->joinMs, row->load.c_str());
        for (const auto& line : row->stallLines) std::printf("          %s\n", line.c_str());
        std::fflush(stdout);
    }
    std::error_code ec;
    if (std::getenv("KVR_BENCH_KEEP"))
        std::printf("the run's files stay in %s\n", work.c_str());
    else
        fs::remove_all(work, ec);
    return exitCode;
}
