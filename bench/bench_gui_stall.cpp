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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "KVRBenchProcesses.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kvrbench::loadAverage;
using kvrbench::readFile;
using kvrbench::spawn;
using kvrbench::stopChild;
using kvrbench::waitChild;

namespace {
constexpr int kBots = 12;

std::string launchUrl(uint16_t main, uint16_t relay, const std::string& uid, int role) {
    return kvrbench::launchUrl(main, relay, uid, role, "Stall", 50);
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
    const auto server = kvrbench::DevServer::start(KVR_SERVER_EXE, work, {"--delay-replies", std::to_string(delay)});
    if (!server) {
        std::fprintf(stderr, "bench_gui_stall: the development server did not start\n");
        stopChild(server.pid);
        return std::nullopt;
    }
    const auto mainPort = server.mainPort, relayPort = server.relayPort;
    // The start-up device check is skipped through the audio settings of a private temporary folder.
    const kvrbench::ClientFolders folders(work);
    std::vector<std::string> args = folders.env();
    args.insert(args.end(), {"QT_QPA_PLATFORM=offscreen", client, "--new-instance", "--test-camera"});
    if (watchdog) args.push_back("--watchdog");
    args.push_back(launchUrl(mainPort, relayPort, "lect1", 1));
    const pid_t lecturer = spawn(args, work / "client.out");

    // The join, timed by its log lines as they appear (both builds write them).
    std::optional<Clock::time_point> connected, inRoom;
    const auto joinLimit = Clock::now() + 90s;
    while (!inRoom && Clock::now() < joinLimit) {
        const std::string log = folders.logs();
        if (!connected && log.find("join step connect: ok") != std::string::npos) connected = Clock::now();
        if (log.find("join step in-room: ok") != std::string::npos) inRoom = Clock::now();
        std::this_thread::sleep_for(2ms);
    }
    if (!connected || !inRoom) {
        std::fprintf(stderr, "bench_gui_stall: the client did not join (delay %d ms)\n%s", delay,
                     readFile(work / "client.out").c_str());
        stopChild(lecturer);
        stopChild(server.pid);
        return std::nullopt;
    }
    row.joinMs = std::chrono::duration_cast<std::chrono::milliseconds>(*inRoom - *connected).count();

    std::vector<pid_t> bots;
    for (int i = 1; i <= kBots; ++i) {
        const std::string id = "stud" + std::to_string(i);
        bots.push_back(spawn({KVR_BOT_EXE, "--url", launchUrl(mainPort, relayPort, id, 0), "--duration", "6", "--chat",
                              "1:hello from " + id, "--draw", "2:line:10,10,300,200", "--draw", "3:rect:40,40,120,90",
                              "--chat", "4:bye"},
                             work / (id + ".out")));
        std::this_thread::sleep_for(250ms);
    }
    for (pid_t bot : bots)
        if (!waitChild(bot, 60s)) stopChild(bot);
    std::this_thread::sleep_for(2s);  // the last leavings reach the lecturer's dispatcher
    row.load = loadAverage();
    stopChild(lecturer);
    stopChild(server.pid);

    // Stalls from the connect on: the join and the class. Those before (the room's panels being built once,
    // with the web engine starting) are listed apart.
    const std::string all = folders.logs();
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
