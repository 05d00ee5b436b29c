// The video wall under a full room: this process joins the development server as the lecturer of a room
// of 49 (screen type 49) with the core wall and an offscreen painter standing in for its widgets, while
// N student bots (48 unless given) send video, first at 160×120 / 5 fps, then at 320×240 / 15 fps.
// Prints, per phase: the wall process's CPU in cores, RSS per tile, the tiles' queue depth (max,
// overflows), pictures arriving per tile per second, the paint time of a wall refresh, and the bots' CPU;
// glass-to-glass (p50/p99 from a bot filming a frame to the wall painting it, both on the monotonic
// clock: each bot logs its frames' capture times, the bench reads the frame number's code back from the
// painted tile pixels), and at the end the time to stop all tiles.
//
// Usage: bench_video_wall [BOTS]   (or WALL_BOTS in the environment, for `make bench` on a loaded machine)
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/KVRAppDelegate.h"
#include "app/KVRConfig.h"
#include "conference/KVRClientComposition.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRMainView.h"
#include "conference/KVRMainViewDelegate.h"
#include "platform/KVRAlerts.h"
#include "platform/KVRRealTimeRunLoop.h"
#include "platform/synthetic/KVRTestPatternCode.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "video/KVRScreenVideoResource.h"
#include "video/KVRVideoWall.h"

#include "KVRBenchFrameLog.h"
#include "KVRBenchProcesses.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int kScreenType = 49;

using kvrbench::FrameLog;
using kvrbench::percentile;
using kvrbench::readFile;
using kvrbench::rssMiB;
using kvrbench::spawn;

// Each bot and the server get up to 15 s to stop; main sends SIGTERM to every bot itself before
// calling this on each.
void stopChild(pid_t pid) { kvrbench::stopChild(pid, 15s); }

double childCpuSeconds(pid_t pid) { return kvrbench::cpuSeconds(pid); }

// User plus system time of the whole process, all threads included, in seconds. Main takes the
// difference over a window and divides it by the window's wall time to get cores: for example, 15
// s of CPU over a 10 s window is 1.5 cores.
double selfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The lecturer (role 1) and every bot (role 0) join with the same fixed name and screen type; only
// the user ID and the role differ.
std::string launchUrl(uint16_t main, uint16_t relay, const std::string& uid, int role) {
    return kvrbench::launchUrl(main, relay, uid, role, "Wall", kScreenType);
}

// The wall's refresh as its panel does it, painted into an offscreen picture of the wall block: each tile
// with a new picture scaled into its picture area, and its meter. Loop thread only.
class OffscreenWall {
public:
    // The placements are copied once here from the wall's screen type, so the room's screen type
    // must be set before this is built; didInitWork does that first. Every slot of lastCode_
    // starts at -1, which no unsigned code can equal, so each tile's first readable code counts as
    // new.
    explicit OffscreenWall(KVRVideoWall& wall)
        : wall_(wall), image_(709, 597, QImage::Format_RGB32), placements_(wall.changedScreenType()) {
        image_.fill(Qt::black);
        lastCode_.fill(-1);
    }

    // `painted` is kept parallel to `fresh`, one rectangle per index in the same order, because
    // readCodes pairs them by position. The timing stops when painting ends, so reading the codes
    // back is not counted in the paint time.
    void refresh() {
        const auto start = Clock::now();
        const std::vector<int> fresh = wall_.takeNewPictures();
        std::vector<QRect> painted;
        if (!fresh.empty()) {
            QPainter painter(&image_);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            for (int index : fresh) {
                const KVRTilePlacement& p = placements_[static_cast<size_t>(index)];
                if (!p.visible) {
                    // An empty rectangle for a hidden tile keeps `painted` aligned with `fresh`;
                    // readCodes skips it.
                    painted.emplace_back();
                    continue;
                }
                const QRect picture(p.frame.x + p.picture.x, p.frame.y + p.picture.y, p.picture.width,
                                    p.picture.height);
                bool drawn = false;
                // The pixels are wrapped as a 32-bit RGB image with a stride of width × 4 bytes
                // and drawn inside the callback. QImage does not copy a buffer given this way, so
                // the drawing has to happen while the callback holds the picture.
                wall_.tile(index).readPicture([&](const KVRTilePicture& pic) {
                    if (pic.isNull()) return;
                    painter.drawImage(picture, QImage(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.width,
                                                      pic.height, pic.width * 4, QImage::Format_RGB32));
                    drawn = true;
                });
                painted.push_back(drawn ? picture : QRect());
                const QRect meter(p.frame.x + p.meter.x, p.frame.y + p.meter.y, p.meter.width, p.meter.height);
                painter.fillRect(meter, Qt::darkGray);
                // The green part shrinks by the unlit tenths of the meter. With a meter value of 7
                // and a 40 px meter, it shrinks by 40 × 3 / 10 = 12 px, leaving 28 px green over
                // the grey.
                painter.fillRect(meter.adjusted(0, 0, -meter.width() * (10 - wall_.tile(index).meter()) / 10, 0),
                                 Qt::green);
            }
        }
        // This time also stamps every code read in this refresh. It is the "painted" end of
        // glass-to-glass.
        const auto paintedAt = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(paintedAt - start).count();
        readCodes(fresh, painted, paintedAt);
        // Refreshes with nothing new are left out, so the mean and the maximum cover only
        // refreshes that painted.
        std::lock_guard lock(mutex_);
        if (fresh.empty()) return;
        ++refreshes_;
        totalMs_ += ms;
        maxMs_ = std::max(maxMs_, ms);
    }
    struct Paint {
        uint64_t refreshes = 0;
        double meanMs = 0, maxMs = 0;
    };
    // A tile's frame number read from the painted wall, the first time that number was seen painted.
    struct Seen {
        std::string userID;
        uint32_t code = 0;
        Clock::time_point paintedAt;
    };
    // Hands the collected sightings to the caller and leaves the list empty, so each call returns
    // only what was seen since the last one.
    std::vector<Seen> takeSeen() {
        std::lock_guard lock(mutex_);
        return std::exchange(seen_, {});
    }
    // Paints of a new picture whose code could not be read.
    uint64_t unreadPaints() const { return unread_.load(); }
    // Returns the statistics gathered since the last call and resets them. Main calls it once
    // before the measuring window to drop anything earlier. For example, 3 refreshes taking 6 ms
    // in all give a mean of 2 ms.
    Paint takePaint() {
        std::lock_guard lock(mutex_);
        Paint p{refreshes_, refreshes_ ? totalMs_ / double(refreshes_) : 0, maxMs_};
        refreshes_ = 0;
        totalMs_ = maxMs_ = 0;
        return p;
    }

private:
    // Reads each freshly painted tile's code at its painted size, as a viewer would see it.
    void readCodes(const std::vector<int>& fresh, const std::vector<QRect>& painted, Clock::time_point at) {
        std::vector<Seen> seen;
        // Both sizes bound the loop, so an index without a matching rectangle is never read.
        for (size_t i = 0; i < fresh.size() && i < painted.size(); ++i) {
            const QRect& r = painted[i];
            // Skips tiles that were not drawn, and any rectangle that is not wholly inside the
            // picture, before the pixel pointer is formed.
            if (r.isEmpty() || !QRect(QPoint(0, 0), image_.size()).contains(r)) continue;
            // The origin is the rectangle's top-left pixel. The row stride is passed in pixels:
            // bytesPerLine / 4, which is 709 for this 709-pixel-wide image.
            const auto* origin = reinterpret_cast<const uint32_t*>(image_.constScanLine(r.y())) + r.x();
            const auto code =
                kvr::pattern::readCode(origin, r.width(), r.height(), int(image_.bytesPerLine() / sizeof(uint32_t)));
            const size_t index = static_cast<size_t>(fresh[i]);
            if (index >= lastCode_.size()) continue;
            if (!code) {
                ++unread_;
                continue;
            }
            // lastCode_ is touched only here, on the loop thread, so it needs no lock.
            if (lastCode_[index] == int64_t(*code)) continue;  // the same frame again
            lastCode_[index] = *code;
            // The user ID is taken from the tile at read time. Main uses it to pick that bot's
            // frame log.
            seen.push_back({wall_.tile(fresh[i]).userID(), *code, at});
        }
        // Sightings are gathered without the lock and appended in one step, so the control
        // thread's takeSeen waits only for the append.
        std::lock_guard lock(mutex_);
        seen_.insert(seen_.end(), seen.begin(), seen.end());
    }

    KVRVideoWall& wall_;
    QImage image_;
    std::array<KVRTilePlacement, KVRVideoWall::kTileCount> placements_;
    std::array<int64_t, KVRVideoWall::kTileCount> lastCode_{};
    // Atomic because the control thread reads it without taking mutex_.
    std::atomic<uint64_t> unread_{0};
    std::vector<Seen> seen_;
    // Guards seen_, refreshes_, totalMs_ and maxMs_, which the loop thread writes and the control
    // thread takes.
    std::mutex mutex_;
    uint64_t refreshes_ = 0;
    double totalMs_ = 0, maxMs_ = 0;
};

// The lecturer: the client's own join on a real-time loop, the core wall as the dispatcher's video sink,
// tiles for users as the user list grows.
class Lecturer : public KVRMainViewDelegate {
public:
    void setWindowTitle(const std::string&) override {}
    // The loop's run then returns 2, which main reports on stderr.
    void connectFailed() override { loop->quit(2); }
    // Order matters here: the screen type is set before the wall and the painter are made, since
    // the painter copies the tile placements when it is built. `ready` is set last, so once the
    // control thread sees it, the wall and the painter exist. The 33 ms timer refreshes the
    // offscreen wall about 30 times a second; the 200 ms timer mirrors the user list onto the
    // wall.
    void didInitWork(const KVRRoomObjects& room) override {
        room.room.state->setClassScreenType(kScreenType);
        wall = std::make_shared<KVRVideoWall>(room.room, KVRVideoTileDevices{}, nullptr);
        if (room.dispatcher) room.dispatcher->setRemoteVideoSink(wall);
        users = room.room.users;
        painter = std::make_unique<OffscreenWall>(*wall);
        loop->startTimer(33ms, true, [this] { painter->refresh(); });
        loop->startTimer(200ms, true, [this] {
            // Once `stopped` is set for the leave measurement, the roster is no longer mirrored
            // onto the wall.
            if (!users || stopped) return;
            // As the room view does on the server's enter and leave events.
            std::set<std::string> present;
            for (const auto& u : users->arrUserList())
                if (u) {
                    present.insert(u->userID());
                    wall->addUser(u->userID(), u->alias());
                }
            // Frees tiles whose user is no longer listed. Empty tiles and the local tile are left
            // alone.
            for (int i = 0; i < KVRVideoWall::kTileCount; ++i) {
                const std::string id = wall->tile(i).userID();
                if (!id.empty() && !wall->tile(i).isLocal() && !present.count(id)) wall->removeAtUser(id);
            }
        });
        ready = true;
    }
    // Only the "in-room" step is kept; the control thread waits for it together with `ready`.
    void joinStep(const std::string& step, bool ok) override {
        if (step == "in-room") inRoom = ok;
    }

    std::shared_ptr<KVRRealTimeRunLoop> loop;
    std::shared_ptr<KVRVideoWall> wall;
    std::shared_ptr<KVRConferenceUserList> users;
    std::unique_ptr<OffscreenWall> painter;
    // The three flags are atomic because the control thread polls them while the loop thread sets
    // them.
    std::atomic<bool> inRoom{false};
    std::atomic<bool> ready{false};  // the wall is made
    std::atomic<bool> stopped{false};
};

struct TileTotals {
    int alive = 0;
    uint64_t pictures = 0, overflows = 0;
    size_t queueMax = 0;
};

// Tile 0 is left out of every count. Pictures and overflows are running totals, so main subtracts
// an earlier snapshot; queueMax is the largest queue over all tiles, not a sum.
TileTotals totals(KVRVideoWall& wall) {
    TileTotals t;
    for (int i = 1; i < KVRVideoWall::kTileCount; ++i) {
        const KVRVideoTile& tile = wall.tile(i);
        if (!tile.isAlive()) continue;
        const auto s = tile.stats();
        ++t.alive;
        t.pictures += s.pictures;
        t.overflows += s.overflows;
        t.queueMax = std::max(t.queueMax, s.queueMax);
    }
    return t;
}

// `fps` also names each bot's frame-times file, and botArgs is appended to each bot's command
// line.
struct Phase {
    std::string name;
    int fps = 0;
    std::vector<std::string> botArgs;
};

}  // namespace

int main(int argc, char** argv) {
    // The command-line argument wins over WALL_BOTS, and an empty value counts as unset. Anything
    // atoi cannot read gives 0, which fails the range check: "abc" exits with 2.
    int bots = 48;
    const char* asked = argc > 1 ? argv[1] : std::getenv("WALL_BOTS");
    if (asked && *asked) {
        bots = std::atoi(asked);
        if (bots < 1 || bots > 48) {
            std::fprintf(stderr, "bench_video_wall: the number of bots is 1..48, not '%s'\n", asked);
            return 2;
        }
    }
    std::printf("load average at start: %s", readFile("/proc/loadavg").c_str());
    // The process ID in the name keeps runs on one machine apart; the directory is removed at the
    // end with remove_all.
    const fs::path work = fs::temp_directory_path() / ("kvr-wall-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    setenv("XDG_DOCUMENTS_DIR", work.c_str(), 1);

    const auto started = kvrbench::DevServer::start(KVR_SERVER_EXE, work);
    const pid_t server = started.pid;
    // Even when the start fails, the returned process is stopped before leaving.
    if (!started) {
        std::fprintf(stderr, "bench_video_wall: the development server did not start\n");
        stopChild(server);
        return 1;
    }
    const std::optional<uint16_t> mainPort = started.mainPort, relayPort = started.relayPort;
    const std::vector<Phase> phases{
        {"160x120 at 5 fps", 5, {"--video", "--video-fps", "5", "--video-size", "160x120"}},
        {"320x240 at 15 fps", 15, {"--video", "--video-fps", "15", "--video-size", "320x240"}}};

    // The lecturer gets the loop before the launch URL is handled, since connectFailed and
    // didInitWork both use it.
    auto loop = std::make_shared<KVRRealTimeRunLoop>();
    Lecturer lecturer;
    lecturer.loop = loop;
    KVRClientPlatform devices;
    devices.runLoop = loop;
    devices.alerts = std::make_shared<KVRHeadlessAlerts>();
    auto client = std::make_unique<KVRClientComposition>(devices);
    client->mainView().setDelegate(&lecturer);
    client->mainView().viewDidLoad();
    client->appDelegate().handleGETUrlEvent(launchUrl(*mainPort, *relayPort, "lect1", 1));

    int exitCode = 0;
    // All waiting and measuring happens on this thread while the main thread runs the loop.
    // Anything that touches the client or the wall from here is posted to the loop. waitFor polls
    // every 100 ms and returns false once the limit passes.
    std::thread control([&] {
        auto waitFor = [](const std::function<bool()>& done, std::chrono::seconds limit) {
            const auto end = Clock::now() + limit;
            while (!done()) {
                if (Clock::now() > end) return false;
                std::this_thread::sleep_for(100ms);
            }
            return true;
        };
        if (!waitFor([&] { return lecturer.inRoom.load() && lecturer.ready.load(); }, 60s)) {
            std::fprintf(stderr, "bench_video_wall: the lecturer did not get into the room\n");
            exitCode = 1;
            // quit is posted so that it runs on the loop's own thread.
            loop->post([&] { loop->quit(1); });
            return;
        }
        KVRVideoWall& wall = *lecturer.wall;
        // The wall with no bots, used as the basis for RSS per tile.
        const double baseRss = rssMiB();
        for (const Phase& phase : phases) {
            std::vector<pid_t> pids;
            std::map<std::string, fs::path> timesFiles;
            // Bots are s1..sN. Each writes its capture times to a file named per bot and phase,
            // such as bot3-15fps.times, which is read back after the window.
            for (int i = 1; i <= bots; ++i) {
                std::string uid = "s";
                uid += std::to_string(i);
                const fs::path times =
                    work / ("bot" + std::to_string(i) + "-" + std::to_string(phase.fps) + "fps.times");
                timesFiles[uid] = times;
                std::vector<std::string> args{KVR_BOT_EXE, "--url", launchUrl(*mainPort, *relayPort, uid, 0)};
                args.insert(args.end(), phase.botArgs.begin(), phase.botArgs.end());
                args.insert(args.end(), {"--frame-times", times.string()});
                pids.push_back(spawn(args, work / ("bot" + std::to_string(i) + ".out")));
            }
            const auto joinStart = Clock::now();
            // Waits until at least `bots` tiles are alive and have had a picture. Running out of
            // time is reported, not fatal.
            const bool allIn = waitFor(
                [&] {
                    int showing = 0;
                    for (int i = 1; i < KVRVideoWall::kTileCount; ++i)
                        showing += wall.tile(i).isAlive() && wall.tile(i).stats().pictures > 0;
                    return showing >= bots;
                },
                180s);
            const double joinSeconds = std::chrono::duration<double>(Clock::now() - joinStart).count();
            std::this_thread::sleep_for(3s);  // encoders and decoders settle

            // Start of the 10 s window. CPU, bot CPU and tile totals are snapshotted, and the
            // painter's statistics are emptied, so every figure below covers only the window.
            const auto t0 = Clock::now();
            const double cpu0 = selfCpuSeconds();
            double bots0 = 0;
            for (pid_t p : pids) bots0 += childCpuSeconds(p);
            const TileTotals before = totals(wall);
            lecturer.painter->takePaint();
            lecturer.painter->takeSeen();
            const uint64_t unread0 = lecturer.painter->unreadPaints();
            std::this_thread::sleep_for(10s);
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            const double cpu = selfCpuSeconds() - cpu0;
            // Starting at minus the earlier total leaves the window's CPU once the current totals
            // are added.
            double botsCpu = -bots0;
            for (pid_t p : pids) botsCpu += childCpuSeconds(p);
            const TileTotals after = totals(wall);
            const auto paint = lecturer.painter->takePaint();
            const auto seen = lecturer.painter->takeSeen();
            const uint64_t unread = lecturer.painter->unreadPaints() - unread0;
            const double rss = rssMiB();

            std::map<std::string, FrameLog> logs;
            for (const auto& [uid, path] : timesFiles) logs[uid] = FrameLog::read(path);
            std::vector<double> glassMs;
            size_t unmatched = 0;
            for (const auto& s : seen) {
                const auto log = logs.find(s.userID);
                // Bots and the wall both stamp steady_clock nanoseconds. For example, a frame
                // filmed at 1,000,000,000 ns and painted at 1,085,000,000 ns gives 85 ms.
                const int64_t paintedNs =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(s.paintedAt.time_since_epoch()).count();
                // A sighting with no log for its user, or no capture time for its code, counts as
                // unmatched.
                const auto filmed = log == logs.end() ? std::nullopt : log->second.filmedFor(s.code, paintedNs);
                if (!filmed) {
                    ++unmatched;
                    continue;
                }
                glassMs.push_back(double(paintedNs - *filmed) / 1e6);
            }
            std::printf("== wall, %d bots, %s\n", bots, phase.name.c_str());
            std::printf("  tiles showing video: %d of %d (%s after %.1f s)\n", after.alive, bots,
                        allIn ? "all in" : "not all in", joinSeconds);
            std::printf("  wall process CPU: %.2f cores\n", cpu / seconds);
            // Memory added over the empty wall, divided by live tiles: (900 − 300) MiB / 48 tiles
            // = 12.5 MiB per tile.
            std::printf("  RSS: %.1f MiB, %.2f MiB per tile over the empty wall\n", rss,
                        after.alive ? (rss - baseRss) / after.alive : 0.0);
            std::printf("  queue depth: max %zu datagrams, overflows %llu\n", after.queueMax,
                        static_cast<unsigned long long>(after.overflows - before.overflows));
            // New pictures in the window, divided by its seconds and by live tiles: 7200 pictures
            // over 10 s on 48 tiles is 15 fps.
            std::printf("  pictures arriving: %.1f fps per tile\n",
                        after.alive ? double(after.pictures - before.pictures) / seconds / after.alive : 0.0);
            std::printf("  paint per wall refresh: mean %.2f ms, max %.2f ms over %llu refreshes\n", paint.meanMs,
                        paint.maxMs, static_cast<unsigned long long>(paint.refreshes));
            if (glassMs.empty())
                std::printf(
                    "  glass-to-glass: n/a (no painted frame number matched a bot's frame; %zu read, "
                    "%llu paints unreadable)\n",
                    seen.size(), static_cast<unsigned long long>(unread));
            else
                std::printf(
                    "  glass-to-glass: p50 %.1f ms, p99 %.1f ms over %zu frames (%zu unmatched, %llu paints "
                    "unreadable); the codec holds no picture back\n",
                    percentile(glassMs, 0.5), percentile(glassMs, 0.99), glassMs.size(), unmatched,
                    static_cast<unsigned long long>(unread));
            std::printf("  bots' CPU: %.2f cores in all, %.3f per bot\n", botsCpu / seconds,
                        botsCpu / seconds / double(bots));
            std::fflush(stdout);
            // Only after the last phase. `stopped` is set first, then stopAll is timed on the loop
            // thread. leaveMs starts at -1, so a stop that has not finished within 30 s prints as
            // -1.0.
            if (&phase == &phases.back()) {
                // Leaving with every tile busy: the wall stopped at once, as the room view does at the leave.
                lecturer.stopped = true;
                const int tiles = totals(wall).alive;
                std::atomic<double> leaveMs{-1};
                loop->post([&] {
                    const auto start = Clock::now();
                    wall.stopAll();
                    leaveMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                });
                waitFor([&] { return leaveMs.load() >= 0; }, 30s);
                std::printf("== leaving with %d tiles decoding: %.1f ms on the main thread\n", tiles, leaveMs.load());
            }
            // Every bot is signalled before any is waited on, so they all shut down at the same
            // time.
            for (pid_t p : pids) ::kill(p, SIGTERM);
            for (pid_t p : pids) stopChild(p);
            // The wall lets the leavers' tiles go before the next phase.
            if (!waitFor([&] { return totals(wall).alive == 0; }, 60s))
                std::printf("  (tiles of the bots that left were still showing after 60 s)\n");
        }
        std::printf("load average at the end: %s", readFile("/proc/loadavg").c_str());
        std::fflush(stdout);
        // The final step runs on the loop: leave if still in the room, otherwise end the loop with
        // 0.
        loop->post([&] {
            if (client->mainView().state() == KVRMainView::State::InRoom)
                client->mainView().leaveWithoutQuestion();
            else
                loop->quit(0);
        });
    });
    // Blocks the main thread until the loop quits, and returns its quit code.
    const int code = loop->run();
    control.join();
    // Teardown order: the delegate is detached, the wall and the client are released, then the
    // server is stopped and the work directory removed. The exit status is the control thread's,
    // not the loop's code.
    client->mainView().setDelegate(nullptr);
    lecturer.wall.reset();
    client.reset();
    stopChild(server);
    std::error_code ec;
    fs::remove_all(work, ec);
    if (code != 0) std::fprintf(stderr, "bench_video_wall: the lecturer left with code %d\n", code);
    return exitCode;
}
