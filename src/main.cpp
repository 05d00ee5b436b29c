// kelvara: the lecture client. The launch URL arrives as the first argument (the desktop's scheme
// handler passes it so); a second start hands it to the running client.
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/KVRAppDelegate.h"
#include "app/KVRLog.h"
#include "app/KVRLaunchRequestGate.h"
#include "app/ui/KVRDesktopComposition.h"
#include "app/ui/KVRSingleInstance.h"
#include "conference/ui/KVRMainWindow.h"
#include "conference/KVRMainView.h"
#include "control/KVRControlCommand.h"
#include "control/KVRMainServer.h"
#include "platform/KVRMainThreadWatchdog.h"
#include "audio/KVRVoicePlayoutProbe.h"
#include "video/KVRWallProbe.h"
#include "web/ui/KVRWebEngineSetup.h"

namespace {
// Written only by the signal handlers, which may safely store to a volatile sig_atomic_t, and read
// by the 50 ms timer in run(), which does the real work on the main thread.
volatile std::sig_atomic_t leaveRequested = 0;

// --help and --version answer on stdout before Qt starts, so they work without a display.
std::optional<int> answerInformationOption(int argc, char** argv) {
    // An option anywhere on the line counts, and the first informational option found decides:
    // "kelvara --help --version" prints the usage.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            std::printf("kelvara %s\n", KVR_VERSION);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "Usage: kelvara [--new-instance] [--test-camera] [--watchdog] [--board-trace] [--wall-probe FILE] "
                "[--voice-probe FILE] [LAUNCH-URL]\n"
                "The live lecture client. Your learning portal opens it with a kelvara:// launch link.\n"
                "\n"
                "  LAUNCH-URL      the kelvara:// link of the lecture to join; a running client takes it over\n"
                "  --new-instance  start a separate client even when one is running\n"
                "  --test-camera   film a moving test pattern instead of using the machine's cameras\n"
                "  --watchdog      log every freeze of the window over 100 ms, and a summary at the end\n"
                "  --board-trace   print a line per change of the board and per frame it paints\n"
                "  --wall-probe FILE  write each video wall refresh and tile paint to FILE (benchmarks)\n"
                "  --voice-probe FILE write each remote voice frame handed to the sound card to FILE (benchmarks)\n"
                "  -h, --help      show this help and exit\n"
                "  --version       show the version and exit\n");
            return 0;
        }
    }
    return std::nullopt;
}
// Pings the main loop through Qt's own queue, which waits for requests never hold.
std::unique_ptr<KVRMainThreadWatchdog> startWatchdog() {
    auto watchdog = std::make_unique<KVRMainThreadWatchdog>([](std::function<void()> answer) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(answer), Qt::QueuedConnection);
    });
    // The watchdog's report names the control request any client is waiting on, as "control
    // request N (name)"; it is empty when none is in flight.
    watchdog->setActivity([]() -> std::string {
        const uint16_t command = KVRMainServer::anyRequestInFlight();
        if (command == 0) return {};
        return "control request " + std::to_string(command) + " (" +
               std::string(name(static_cast<KVRControlRequest>(command))) + ")";
    });
    watchdog->setModalCheck([] { return QApplication::activeModalWidget() != nullptr; });
    watchdog->start();
    return watchdog;
}

// Brings the window to the front of the desktop, out of the task bar when minimised.
void bringToFront(QWidget& window) {
    // show() alone leaves a minimised window minimised, so it is restored first.
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}

// The program in place again, for the lecture the user chose to join instead of this one. The window, the
// launch socket and the sound are gone by now, so the new start is the running client.
[[noreturn]] void startAgainFor(const std::string& url, bool testCamera, const char* argv0) {
    // The new start gets only the program name, --test-camera when it was given, and the URL.
    // --watchdog, --board-trace, the probes and --new-instance are not carried over.
    std::vector<std::string> args{argv0};
    if (testCamera) args.emplace_back("--test-camera");
    args.push_back(url);
    std::vector<char*> argv;
    // The pointers point into the strings of args, which must outlive the execv call. The closing
    // nullptr ends the list, as execv requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "kelvara: cannot start again for the other lecture\n");
    // _Exit ends at once, without destructors or atexit handlers.
    std::_Exit(1);
}

// joinNext and testCamera are results for main(), which reads them only after the QApplication and
// the client built here are destroyed.
int run(int argc, char** argv, std::string& joinNext, bool& testCamera) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvara"));
    QApplication::setQuitOnLastWindowClosed(true);  // closing the main window ends the program

    QString url;
    bool newInstance = false;
    bool watch = false;
    std::string wallProbe;
    std::string voiceProbe;
    KVRDesktopComposition::Options options;
    // The first argument that matches no option, an unknown option included, becomes the URL; any
    // later ones are ignored.
    for (int i = 1; i < argc; ++i) {
        QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--new-instance")) {
            newInstance = true;
        } else if (arg == QLatin1String("--test-camera")) {
            options.testCamera = true;
            testCamera = true;
        } else if (arg == QLatin1String("--watchdog")) {
            watch = true;
        } else if (arg == QLatin1String("--board-trace")) {
            options.boardTrace = true;
        } else if (arg == QLatin1String("--wall-probe") && i + 1 < argc) {
            wallProbe = QString::fromLocal8Bit(argv[++i]).toStdString();
        } else if (arg == QLatin1String("--voice-probe") && i + 1 < argc) {
            voiceProbe = QString::fromLocal8Bit(argv[++i]).toStdString();
        } else if (url.isEmpty()) {
            url = arg;
        }
    }

    KVRSingleInstance instance(KVRSingleInstance::defaultName());
    // An empty instance name means there is no socket to forward through, so this process starts
    // as if no client were running.
    if (!newInstance && instance.name().isEmpty()) {
        std::fprintf(stderr, "kelvara: no private folder for the launch socket; this client runs on its own\n");
    } else if (!newInstance) {
        // With a URL, a successful hand-over ends this start with 0. If it fails, this process
        // starts itself and handles the URL.
        if (!url.isEmpty() && instance.forwardToRunning(url)) {
            std::fprintf(stderr, "kelvara: handed the launch request to the running client\n");
            return 0;
        }
        // Without a URL, a forward of an empty request with 300 passed (used here as a time-out)
        // finds out whether a client already runs.
        if (url.isEmpty() && instance.forwardToRunning(QString(), 300)) {
            std::fprintf(stderr, "kelvara: already running\n");
            return 0;
        }
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/icon_256x256.png")));
    KVRDesktopComposition client(options);
    auto& delegate = client.appDelegate();
    auto& mainView = client.mainView();
    KVRLaunchRequestGate::Hooks launch;
    // A later launch that is stored is handled like a start-up URL.
    launch.store = [&delegate](const std::string& later) { delegate.handleGETUrlEvent(later); };
    // From the start-up on, the room's objects read the table as they go.
    launch.roomOpen = [&mainView] {
        // From Starting through Closing the room's objects are live, so the gate must not simply
        // store a new URL.
        const auto state = mainView.state();
        return state == KVRMainView::State::Starting || state == KVRMainView::State::InRoom ||
               state == KVRMainView::State::Closing;
    };
    launch.bringToFront = [&client] { bringToFront(client.window()); };
    // The URL is kept in joinNext and the room is left without asking. Once the event loop ends,
    // main() starts the program again for it.
    launch.leaveAndJoin = [&mainView, &joinNext](const std::string& later) {
        joinNext = later;
        mainView.leaveWithoutQuestion();
    };
    KVRLaunchRequestGate gate(client.devices().config, client.devices().alerts, launch);
    // With --new-instance, listen() is never called, so later launches keep going to the client
    // that was already running.
    if (!newInstance && !instance.listen([&gate](const QString& later) { gate.request(later.toStdString()); }))
        std::fprintf(stderr, "kelvara: not listening for later launches (see the diagnostic log)\n");
    client.show();

    // SIGTERM and SIGINT (a session ending, a script stopping the demo) leave the room in order.
    std::signal(SIGTERM, [](int) { leaveRequested = 1; });
    std::signal(SIGINT, [](int) { leaveRequested = 1; });
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, [&] {
        if (!leaveRequested) return;
        // The flag is cleared so that each signal acts once. In a room the client leaves in order;
        // while Closing a leave is already under way; in any other state the loop ends with code
        // 1.
        leaveRequested = 0;
        if (mainView.state() == KVRMainView::State::InRoom)
            mainView.leaveWithoutQuestion();
        else if (mainView.state() != KVRMainView::State::Closing)
            QApplication::exit(1);
    });
    signalWatch.start(50);

    std::unique_ptr<KVRMainThreadWatchdog> watchdog;
    if (watch) watchdog = startWatchdog();

    if (!wallProbe.empty() && !KVRWallProbe::open(wallProbe))
        std::fprintf(stderr, "kelvara: cannot write the wall probe to %s\n", wallProbe.c_str());
    if (!voiceProbe.empty() && !KVRVoicePlayoutProbe::open(voiceProbe))
        std::fprintf(stderr, "kelvara: cannot write the voice probe to %s\n", voiceProbe.c_str());

    // The start-up URL is handled only now, after the gate, the signal timer and the probes are
    // set up.
    if (!url.isEmpty()) delegate.handleGETUrlEvent(url.toStdString());
    const int code = app.exec();
    // The probes are closed after the event loop returns, so every refresh and frame up to the end
    // is written.
    KVRWallProbe::close();
    KVRVoicePlayoutProbe::close();
    if (watchdog) {
        watchdog->stop();
        const std::string summary = watchdog->summary();
        const auto joined = mainView.joinTime();
        KVRLog("watchdog: %s", summary.c_str());
        // The join time is printed as -1 when the client never joined a room.
        std::fprintf(stderr, "kelvara: watchdog: %s; join %lld ms\n", summary.c_str(),
                     joined ? static_cast<long long>(joined->count()) : -1LL);
    }
    return code;
}
}  // namespace

int main(int argc, char** argv) {
    if (auto code = answerInformationOption(argc, argv)) return *code;
    KVRWebEngineSetup::beforeApplication();
    std::string joinNext;
    bool testCamera = false;
    const int code = run(argc, argv, joinNext, testCamera);
    // joinNext is set only by leaveAndJoin. The re-start happens here, after run() has returned,
    // so that everything run() created is already destroyed.
    if (!joinNext.empty()) startAgainFor(joinNext, testCamera, argv[0]);
    return code;
}
