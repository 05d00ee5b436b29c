// A full room on one machine: the desktop client (on a virtual display, with a private sound server and
// the test camera) joins a room of 49 (screen type 49) as the lecturer, and one kelvara-bot swarm brings
// 48 students sending the test pattern at 320×240 / 15 fps. Once all have arrived it prints, each with the
// load average: the client's CPU (cores) and RSS (per remote tile over the empty room), the wall's paint
// time per refresh (mean, p99) and pictures per tile per second from the client's wall probe,
// glass-to-glass from the swarm's camera to the painted tile, the audio-video skew of the one student who
// speaks (the swarm's tone falls silent for a frame every 2 s: the silence handed to the sound card
// against the picture filmed at that instant, painted), the time from the first arrival to the last tile
// showing a picture, the time to leave with every tile decoding, and apart from the client's, the
// swarm's and the server's CPU.
//
// Usage: bench_full_room [PARTICIPANTS [SECONDS]]   (default 48 participants, 20 s measured; or
// FULL_ROOM_PARTICIPANTS and FULL_ROOM_SECONDS in the environment)
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KVRBenchFrameLog.h"
#include "KVRBenchProcesses.h"
#include "app/KVRReportJson.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kvrbench::Clock;
using kvrbench::readFile;

namespace {
constexpr int kRoomSize = 49;
constexpr int kFps = 15;
// The student who speaks, holding push-to-talk throughout: the first to arrive.
constexpr const char* kSpeaker = "stud01";
// A voice frame with no sample above this is the tone's silent mark.
constexpr int kQuietPeak = 1000;

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The client's wall probe, read as it grows.
class ProbeReader {
public:
    struct Paint {
        long long ns;
        std::string user;
        long long code;
        long long us;
    };
    // `own`: the lecturer's own tile (its camera's preview), left out of every figure.
    ProbeReader(fs::path path, std::string own) : path_(std::move(path)), own_(std::move(own)) {}

    // Reads what was written since the last call.
    void poll() {
        if (!in_.is_open()) in_.open(path_);
        if (!in_.is_open()) return;
        in_.clear();
        std::string line;
        while (std::getline(in_, line)) {
            if (in_.eof()) {
                // A line still being written: read it whole next time.
                in_.clear();
                in_.seekg(-static_cast<std::streamoff>(line.size()), std::ios::cur);
                break;
            }
            std::istringstream f(line);
            char kind = 0;
            f >> kind;
            if (kind == 'R') {
                long long ns = 0;
                if (f >> ns) refreshes.push_back(ns);
            } else if (kind == 'P') {
                Paint p;
                if (!(f >> p.ns >> p.user >> p.code >> p.us) || p.user == own_) continue;
                if (p.code >= 0 && !firstPicture.count(p.user)) firstPicture[p.user] = p.ns;
                paints.push_back(std::move(p));
            }
        }
    }

    std::vector<long long> refreshes;
    std::vector<Paint> paints;
    std::map<std::string, long long> firstPicture;  // user -> first paint with a readable picture

private:
    fs::path path_;
    std::string own_;
    std::ifstream in_;
};

struct Cpu {
    double client = 0, swarm = 0, server = 0;
    static Cpu of(pid_t client, pid_t swarm, pid_t server) {
        return {kvrbench::cpuSeconds(client), kvrbench::cpuSeconds(swarm), kvrbench::cpuSeconds(server)};
    }
};

// The speaker's voice against its picture, mark by mark: each silent frame the swarm's tone sent (its
// time in `marks`), when the client handed it to the sound card (the first quiet frame of the speaker's
// after loud ones in the voice probe), against the picture filmed nearest that instant, when painted.
struct LipSync {
    std::vector<double> ms, voiceMs, pictureMs;
    size_t marksSent = 0;
};

LipSync lipSync(const fs::path& marksFile, const fs::path& voiceFile,
                std::vector<std::pair<long long, long long>> pictures, long long t0, long long t1) {
    LipSync out;
    std::vector<long long> marks;
    {
        std::ifstream in(marksFile);
        long long ns = 0;
        while (in >> ns)
            if (ns >= t0 && ns <= t1) marks.push_back(ns);
    }
    out.marksSent = marks.size();
    std::vector<long long> quietOnsets;  // the speaker's frames that fell quiet, as handed over
    {
        std::ifstream in(voiceFile);
        std::string line;
        bool loud = false;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            char kind = 0;
            long long ns = 0;
            std::string user;
            int peak = 0;
            if (!(f >> kind >> ns >> user >> peak) || kind != 'V' || user != kSpeaker) continue;
            if (loud && peak < kQuietPeak) quietOnsets.push_back(ns);
            loud = peak >= kQuietPeak;
        }
    }
    std::sort(pictures.begin(), pictures.end());
    for (long long mark : marks) {
        const auto heard = std::upper_bound(quietOnsets.begin(), quietOnsets.end(), mark);
        // Marks are 2 s apart: a silence heard later than that is not this one's.
        if (heard == quietOnsets.end() || *heard - mark > 1'500'000'000LL) continue;
        auto seen = std::lower_bound(pictures.begin(), pictures.end(), std::pair<long long, long long>{mark, 0});
        if (seen != pictures.begin() && (seen == pictures.end() || mark - std::prev(seen)->first < seen->first - mark))
            --seen;
        // The picture must have been filmed within a frame time of the mark.
        if (seen == pictures.end() || std::llabs(seen->first - mark) > 1'000'000'000LL / kFps) continue;
        const double voice = double(*heard - mark) / 1e6;
        const double picture = double(seen->second - seen->first) / 1e6;
        out.voiceMs.push_back(voice);
        out.pictureMs.push_back(picture);
        out.ms.push_back(voice - picture);
    }
    return out;
}

// What the client's log says the sound server granted its playback ("keeps up to N ms queued").
std::string playbackBuffer(const std::string& log) {
    const std::string key = "playback opened; it keeps up to ";
    const auto at = log.rfind(key);
    if (at == std::string::npos) return "an unknown time (not in the client's log)";
    const auto end = log.find(" queued", at);
    return log.substr(at + key.size(), end == std::string::npos ? 8 : end - at - key.size());
}

// pid is gone or a zombie.
bool ended(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}
}  // namespace

int main(int argc, char** argv) {
    // The environment's, for `make bench` on a loaded machine.
    const char* askedParticipants = argc > 1 ? argv[1] : std::getenv("FULL_ROOM_PARTICIPANTS");
    const char* askedSeconds = argc > 2 ? argv[2] : std::getenv("FULL_ROOM_SECONDS");
    const int participants = askedParticipants && *askedParticipants ? std::atoi(askedParticipants) : 48;
    const int seconds = askedSeconds && *askedSeconds ? std::atoi(askedSeconds) : 20;
    if (participants < 1 || participants > kRoomSize - 1 || seconds < 1) {
        std::fprintf(stderr, "usage: bench_full_room [PARTICIPANTS 1..48 [SECONDS]]\n");
        return 2;
    }
    std::printf("bench_full_room: the desktop client as lecturer, %d participants in one swarm at %s\n", participants,
                "320x240 / 15 fps with a tone");
    std::printf("load average at start: %s\n", kvrbench::loadAverage().c_str());
    std::fflush(stdout);
    const fs::path work = fs::temp_directory_path() / ("kvr-full-room-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string pulse = std::string(KVR_SOURCE_DIR) + "/scripts/pulse-test-daemon.sh";
    const fs::path pulseDir = work / "pulse";
    const bool sound =
        std::system(("bash '" + pulse + "' start '" + pulseDir.string() + "' >/dev/null 2>&1").c_str()) == 0;
    if (!sound) std::printf("(no private sound server: the client runs without one)\n");

    int exitCode = 0;
    const auto server = kvrbench::DevServer::start(KVR_SERVER_EXE, work);
    if (!server) {
        std::fprintf(stderr, "bench_full_room: the development server did not start\n");
        kvrbench::stopChild(server.pid);
        return 1;
    }
    const kvrbench::ClientFolders folders(work);
    std::vector<std::string> args = folders.env();
    if (sound) args.push_back("PULSE_SERVER=unix:" + (pulseDir / "pulse" / "native").string());
    const fs::path probe = work / "wall.probe";
    const fs::path voiceProbe = work / "voice.probe";
    args.insert(args.end(), {KVR_XVFB_RUN, KVR_CLIENT_EXE, "--new-instance", "--test-camera", "--wall-probe",
                             probe.string(), "--voice-probe", voiceProbe.string(),
                             kvrbench::launchUrl(server.mainPort, server.relayPort, "lect1", 1, "Full", kRoomSize)});
    const pid_t wrapper = kvrbench::spawn(args, work / "client.out");
    const auto joinLimit = Clock::now() + 120s;
    bool inRoom = false;
    while (!inRoom && Clock::now() < joinLimit && !kvrbench::waitChild(wrapper, 0ms)) {
        inRoom = folders.logs().find("join step in-room: ok") != std::string::npos;
        std::this_thread::sleep_for(50ms);
    }
    const auto client = kvrbench::descendantNamed(wrapper, "kelvara");
    if (!inRoom || !client) {
        std::fprintf(stderr, "bench_full_room: the client did not join\n%s", readFile(work / "client.out").c_str());
        kvrbench::stopChild(wrapper);
        kvrbench::stopChild(server.pid);
        return 1;
    }
    std::this_thread::sleep_for(3s);  // the room view settles
    const double emptyRss = kvrbench::rssMiB(std::to_string(*client));

    const fs::path times = work / "swarm.times";
    const fs::path marks = work / "voice.marks";
    const long long firstArrival = nowNs();
    const pid_t swarm =
        kvrbench::spawn({KVR_BOT_EXE,
                         "--url",
                         kvrbench::launchUrl(server.mainPort, server.relayPort, "stud", 0, "Full", kRoomSize),
                         "--swarm",
                         std::to_string(participants),
                         "--swarm-rate",
                         "4",
                         "--video",
                         "--video-size",
                         "320x240",
                         "--video-fps",
                         std::to_string(kFps),
                         "--tone",
                         "440",
                         "--frame-times",
                         times.string(),
                         "--voice-marks",
                         marks.string(),
                         "--member",
                         "1:--push-talk=0:3600"},
                        work / "swarm.out");
    ProbeReader wall(probe, "lect1");
    const auto arrivalLimit = Clock::now() + 120s;
    while (static_cast<int>(wall.firstPicture.size()) < participants && Clock::now() < arrivalLimit) {
        std::this_thread::sleep_for(250ms);
        wall.poll();
    }
    const int showing = static_cast<int>(wall.firstPicture.size());
    long long lastTile = firstArrival;
    for (const auto& [user, ns] : wall.firstPicture) lastTile = std::max(lastTile, ns);
    std::this_thread::sleep_for(3s);  // encoders and decoders settle

    const long long t0 = nowNs();
    const Cpu before = Cpu::of(*client, swarm, server.pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long t1 = nowNs();
    const Cpu after = Cpu::of(*client, swarm, server.pid);
    const double rss = kvrbench::rssMiB(std::to_string(*client));
    const std::string load = kvrbench::loadAverage();
    wall.poll();

    // Leaving with every tile decoding: from the signal to the client's end (its leave is the signal's).
    const long long leaveStart = nowNs();
    ::kill(*client, SIGTERM);
    while (!ended(*client) && nowNs() - leaveStart < 30'000'000'000LL) std::this_thread::sleep_for(5ms);
    const double leaveMs = double(nowNs() - leaveStart) / 1e6;
    kvrbench::stopChild(wrapper);
    kvrbench::stopChild(swarm, 60s);
    kvrbench::stopChild(server.pid);
    if (sound) std::system(("bash '" + pulse + "' stop '" + pulseDir.string() + "' >/dev/null 2>&1").c_str());

    // The wall's figures over the measured window.
    const double span = double(t1 - t0) / 1e9;
    std::vector<double> paintMs;
    {
        size_t p = 0;
        const auto& r = wall.refreshes;
        for (size_t i = 0; i < r.size(); ++i) {
            if (r[i] < t0 || r[i] > t1) continue;
            const long long next = i + 1 < r.size() ? r[i + 1] : t1;
            while (p < wall.paints.size() && wall.paints[p].ns < r[i]) ++p;
            long long us = 0;
            int tiles = 0;
            for (size_t q = p; q < wall.paints.size() && wall.paints[q].ns < next; ++q, ++tiles)
                us += wall.paints[q].us;
            if (tiles > 0) paintMs.push_back(double(us) / 1000.0);
        }
    }
    const auto frames = kvrbench::FrameLog::read(times);
    std::map<std::string, long long> lastCode;
    std::map<std::string, int> newPictures;
    std::vector<double> glassMs;
    std::vector<std::pair<long long, long long>> speakerPictures;  // filmed, painted
    for (const auto& p : wall.paints) {
        if (p.code < 0 || lastCode[p.user] == p.code + 1) continue;
        lastCode[p.user] = p.code + 1;
        if (p.ns < t0 || p.ns > t1) continue;
        ++newPictures[p.user];
        if (auto filmed = frames.filmedFor(static_cast<uint32_t>(p.code), p.ns)) {
            glassMs.push_back(double(p.ns - *filmed) / 1e6);
            if (p.user == kSpeaker) speakerPictures.emplace_back(*filmed, p.ns);
        }
    }
    const auto skew = lipSync(marks, voiceProbe, speakerPictures, t0, t1);
    double perTile = 0, worstTile = 1e9;
    for (const auto& [user, n] : newPictures) {
        perTile += n / span;
        worstTile = std::min(worstTile, n / span);
    }
    if (!newPictures.empty())
        perTile /= double(newPictures.size());
    else
        worstTile = 0;
    // The swarm's own account: what its participants sent.
    uint64_t voiceSent = 0, videoSent = 0, voiceReceived = 0, voiceLost = 0;
    int joined = 0;
    {
        const std::string out = readFile(work / "swarm.out");
        const auto at = out.rfind("{\"swarm\"");
        const auto report =
            at == std::string::npos ? kvr::ReportJson() : kvr::ReportJson::parse(out.substr(at), nullptr, false);
        if (report.is_object()) {
            joined = report.value("joined", 0);
            // The lecturer's voice as the students heard it: gaps in its frame numbers are datagrams lost.
            voiceReceived = report.value("voiceReceived", uint64_t{0});
            voiceLost = report.value("voiceLost", uint64_t{0});
            for (const auto& p : report["participants"]) {
                if (p.contains("voice")) voiceSent += p["voice"].value("framesSent", 0ULL);
                if (p.contains("video")) videoSent += p["video"].value("sent", 0ULL);
            }
        }
    }

    const double clientCores = (after.client - before.client) / span;
    const double swarmCores = (after.swarm - before.swarm) / span;
    std::printf("== full room: %d of %d participants joined, %d tiles showing pictures\n", joined, participants,
                showing);
    std::printf("  load average at the measurement: %s (a shared machine: every figure is under this load)\n",
                load.c_str());
    std::printf("  client CPU: %.2f cores (goal <= 1.5)\n", clientCores);
    std::printf("  client RSS: %.1f MiB, %.2f MiB per remote tile over the empty room (goal <= 3)\n", rss,
                joined ? (rss - emptyRss) / joined : 0.0);
    std::printf("  wall paint per refresh: mean %.2f ms, p99 %.2f ms over %zu refreshes (goal p99 <= 8)\n",
                paintMs.empty() ? 0.0 : [&] {
                    double s = 0;
                    for (double v : paintMs) s += v;
                    return s / double(paintMs.size());
                }(),
                kvrbench::percentile(paintMs, 0.99), paintMs.size());
    std::printf("  pictures per tile: %.1f a second on average, %.1f on the slowest tile (goal >= 14)\n", perTile,
                worstTile);
    if (glassMs.empty())
        std::printf("  glass-to-glass: n/a (no painted code matched the swarm's frames)\n");
    else
        std::printf("  glass-to-glass: p50 %.1f ms, p99 %.1f ms over %zu pictures\n",
                    kvrbench::percentile(glassMs, 0.5), kvrbench::percentile(glassMs, 0.99), glassMs.size());
    if (skew.ms.empty()) {
        std::printf("  audio-video skew: n/a (%zu marks sent, none heard and seen from %s)\n", skew.marksSent,
                    kSpeaker);
    } else {
        const std::string buffer = playbackBuffer(folders.logs());
        std::printf(
            "  audio-video skew of %s: p50 %+.1f ms, p10 %+.1f, p90 %+.1f, from %+.1f to %+.1f ms over %zu of %zu "
            "marks (its voice handed to the sound card minus its picture painted, for the same instant; "
            "negative: the voice leads; goal within +-45); voice p50 %.1f ms, picture p50 %.1f ms; the sound "
            "server's playback buffer adds up to %s to the voice\n",
            kSpeaker, kvrbench::percentile(skew.ms, 0.5), kvrbench::percentile(skew.ms, 0.1),
            kvrbench::percentile(skew.ms, 0.9), kvrbench::percentile(skew.ms, 0.0), kvrbench::percentile(skew.ms, 1.0),
            skew.ms.size(), skew.marksSent, kvrbench::percentile(skew.voiceMs, 0.5),
            kvrbench::percentile(skew.pictureMs, 0.5), buffer.c_str());
    }
    std::printf("  first arrival to the last tile showing a picture: %.1f s%s\n", double(lastTile - firstArrival) / 1e9,
                showing < participants ? " (not all showed)" : "");
    std::printf("  leaving with %d tiles decoding: %.0f ms from the signal to the client's end (goal <= 1000)\n",
                showing, leaveMs);
    std::printf("  voice datagrams lost: %llu of %llu the students should have had from the lecturer (%.1f %%)\n",
                static_cast<unsigned long long>(voiceLost), static_cast<unsigned long long>(voiceLost + voiceReceived),
                voiceLost + voiceReceived ? 100.0 * double(voiceLost) / double(voiceLost + voiceReceived) : 0.0);
    std::printf(
        "  swarm CPU: %.2f cores, %.3f per participant (goal for 48: <= 0.5); video frames sent %llu, voice "
        "frames sent %llu\n",
        swarmCores, swarmCores / participants, static_cast<unsigned long long>(videoSent),
        static_cast<unsigned long long>(voiceSent));
    std::printf("  server CPU: %.2f cores\n", (after.server - before.server) / span);
    std::printf("load average at the end: %s\n", kvrbench::loadAverage().c_str());
    if (joined < participants || showing < participants) exitCode = 1;
    std::error_code ec;
    if (std::getenv("KVR_BENCH_KEEP"))
        std::printf("the run's files stay in %s\n", work.c_str());
    else
        fs::remove_all(work, ec);
    return exitCode;
}
