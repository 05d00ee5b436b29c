// kelvara: the lecture client. The launch URL arrives as the first argument (the desktop's scheme
// handler passes it so); a second start hands it to the running client.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "app/KVRAppDelegate.h"
#include "app/KVRLog.h"
#include "app/ui/KVRDesktopComposition.h"
#include "app/ui/KVRSingleInstance.h"
#include "conference/KVRMainView.h"
#include "control/KVRControlCommand.h"
#include "control/KVRMainServer.h"
#include "platform/KVRMainThreadWatchdog.h"
#include "web/ui/KVRWebEngineSetup.h"

namespace {
volatile std::sig_atomic_t leaveRequested = 0;

// --help and --version answer on stdout before Qt starts, so they work without a display.
std::optional<int> answerInformationOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            std::printf("kelvara %s\n", KVR_VERSION);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "Usage: kelvara [--new-instance] [--test-camera] [--watchdog] [LAUNCH-URL]\n"
                "The live lecture client. Your learning portal opens it with a kelvara:// launch link.\n"
                "\n"
                "  LAUNCH-URL      the kelvara:// link of the lecture to join; a running client takes it over\n"
                "  --new-instance  start a separate client even when one is running\n"
                "  --test-camera   film a moving test pattern instead of using the machine's cameras\n"
                "  --watchdog      log every freeze of the window over 100 ms, and a summary at the end\n"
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
}  // namespace

int main(int argc, char** argv) {
    if (auto code = answerInformationOption(argc, argv)) return *code;
    KVRWebEngineSetup::beforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvara"));
    QApplication::setQuitOnLastWindowClosed(true);  // closing the main window ends the program

    QString url;
    bool newInstance = false;
    bool watch = false;
    KVRDesktopComposition::Options options;
    for (int i = 1; i < argc; ++i) {
        QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--new-instance")) {
            newInstance = true;
        } else if (arg == QLatin1String("--test-camera")) {
            options.testCamera = true;
        } else if (arg == QLatin1String("--watchdog")) {
            watch = true;
        } else if (url.isEmpty()) {
            url = arg;
        }
    }

    KVRSingleInstance instance(KVRSingleInstance::defaultName());
    if (!newInstance) {
        if (!url.isEmpty() && instance.forwardToRunning(url)) {
            std::fprintf(stderr, "kelvara: handed the launch request to the running client\n");
            return 0;
        }
        if (url.isEmpty() && instance.forwardToRunning(QString(), 300)) {
            std::fprintf(stderr, "kelvara: already running\n");
            return 0;
        }
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/icon_256x256.png")));
    KVRDesktopComposition client(options);
    auto& delegate = client.appDelegate();
    auto& mainView = client.mainView();
    if (!newInstance)
        instance.listen([&delegate](const QString& later) { delegate.handleGETUrlEvent(later.toStdString()); });
    client.show();

    // SIGTERM and SIGINT (a session ending, a script stopping the demo) leave the room in order.
    std::signal(SIGTERM, [](int) { leaveRequested = 1; });
    std::signal(SIGINT, [](int) { leaveRequested = 1; });
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, [&] {
        if (!leaveRequested) return;
        leaveRequested = 0;
        if (mainView.state() == KVRMainView::State::InRoom)
            mainView.leaveWithoutQuestion();
        else if (mainView.state() != KVRMainView::State::Closing)
            QApplication::exit(1);
    });
    signalWatch.start(50);

    std::unique_ptr<KVRMainThreadWatchdog> watchdog;
    if (watch) watchdog = startWatchdog();

    if (!url.isEmpty()) delegate.handleGETUrlEvent(url.toStdString());
    const int code = app.exec();
    if (watchdog) {
        watchdog->stop();
        const std::string summary = watchdog->summary();
        const auto joined = mainView.joinTime();
        KVRLog("watchdog: %s", summary.c_str());
        std::fprintf(stderr, "kelvara: watchdog: %s; join %lld ms\n", summary.c_str(),
                     joined ? static_cast<long long>(joined->count()) : -1LL);
    }
    return code;
}
