// The shared web area's whole-page photograph of the development server's 10,000 px tall page: the time
// from the request to the written PNG, the picture's size, and the peak growth of resident memory of this
// program and of the engine's page processes while it is taken. Runs on a virtual display of its own
// when there is none (the engine needs X and GL). The machine's load average comes first.
//
//   bench_web_snapshot [runs]      (default 3)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>
#include <optional>
#include <string>
#include <thread>

#include "KVRDevServer.h"
#include "web/ui/KVRWebEngineSetup.h"
#include "web/KVRWebTargetPolicy.h"
#include "web/ui/KVRWebViewContainerView.h"

namespace fs = std::filesystem;

namespace {
long residentKiB(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The engine's helper processes: every process named after the engine's that descends from this one
// (the page renderers are children of the engine's zygote, not of this program).
long engineResidentKiB() {
    struct Proc {
        std::string ppid;
        bool engine = false;
    };
    std::map<std::string, Proc> procs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 > line.size()) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        procs[pid] = {ppid, line.find("(QtWebEngineProc") != std::string::npos};
    }
    const std::string self = std::to_string(::getpid());
    long total = 0;
    for (const auto& [pid, p] : procs) {
        if (!p.engine) continue;
        std::string up = p.ppid;
        for (int depth = 0; depth < 8 && up != self && procs.count(up); ++depth) up = procs[up].ppid;
        if (up == self) total += residentKiB(pid);
    }
    return total;
}

// Turns the event loop until `done` or `seconds` pass.
bool pumpUntil(const std::function<bool()>& done, int seconds) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        // The engine needs an X display: the same program again on a virtual one.
        std::vector<char*> args{const_cast<char*>("bash"), const_cast<char*>(KVR_XVFB_RUN)};
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        args.push_back(const_cast<char*>(self.c_str()));
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("bash", args.data());
        std::perror("bench_web_snapshot: xvfb-run");
        return 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (std::ifstream load("/proc/loadavg"); load) {
        std::string l;
        std::getline(load, l);
        std::printf("load average: %s\n", l.c_str());
    }
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    KVRWebEngineSetup::beforeApplication();
    QApplication app(argc, argv);

    char dataTemplate[] = "/tmp/kvr-bench-snapshot.XXXXXX";
    if (!::mkdtemp(dataTemplate)) return 1;
    const std::string folder = std::string(dataTemplate) + "/";
    KVRDevServerOptions options;
    options.dataFolder = folder + "data";
    KVRDevServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "bench_web_snapshot: the server did not start: %s\n", error.c_str());
        return 1;
    }
    int status = 0;
    {
        // The development server is this deployment, so its loopback address may be loaded.
        KVRWebViewContainerView view(KVRWebTargetPolicy({{"127.0.0.1", server.ports().http}}));
        view.resize(1280, 700);
        view.show();
        const QString tall = QStringLiteral("http://127.0.0.1:%1/web/tall.html").arg(server.ports().http);
        bool loaded = false;
        QObject::connect(&view, &KVRWebViewContainerView::pageLoaded, [&](const QString&) { loaded = true; });
        view.goURL(tall);
        if (!pumpUntil([&] { return loaded; }, 60)) {
            std::fprintf(stderr, "bench_web_snapshot: the page did not load\n");
            status = 1;
        }
        // Time for the first paint, so the figures are the photograph's alone.
        pumpUntil([] { return false; }, 2);
        std::printf("%-4s %10s %14s %16s %22s\n", "run", "to PNG ms", "picture", "client RSS +KiB",
                    "page processes +KiB");
        for (int run = 1; status == 0 && run <= runs; ++run) {
            const long clientBefore = residentKiB("self"), engineBefore = engineResidentKiB();
            long clientPeak = clientBefore, enginePeak = engineBefore;
            std::optional<KVRWebViewContainerView::Snapshot> shot;
            bool answered = false;
            QElapsedTimer t;
            t.start();
            view.capturePage(folder, [&](std::optional<KVRWebViewContainerView::Snapshot> s) {
                shot = std::move(s);
                answered = true;
            });
            QTimer sampler;
            QObject::connect(&sampler, &QTimer::timeout, [&] {
                clientPeak = std::max(clientPeak, residentKiB("self"));
                enginePeak = std::max(enginePeak, engineResidentKiB());
            });
            sampler.start(20);
            const bool done = pumpUntil([&] { return answered; }, 60);
            const qint64 ms = t.elapsed();
            sampler.stop();
            if (!done || !shot) {
                std::fprintf(stderr, "bench_web_snapshot: no picture\n");
                status = 1;
                break;
            }
            const QSize size = QImageReader(shot->path).size();
            std::printf("%-4d %10lld %14s %16ld %22ld\n", run, static_cast<long long>(ms),
                        QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString().c_str(),
                        clientPeak - clientBefore, enginePeak - engineBefore);
        }
        std::printf("(includes the %lld ms the enlarged page is given to repaint)\n",
                    static_cast<long long>(view.captureSettle().count()));
    }
    server.stop();
    std::error_code ec;
    fs::remove_all(dataTemplate, ec);
    return status;
}
