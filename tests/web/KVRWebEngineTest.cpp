// The shared web area with real pages, on a virtual display: an in-process client and a bot share a page
// through the development server, in both directions; the owner's page photograph reaches the board's
// contents; the browser window posts a form to a portal page.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KVRDevWebPages.h"
#include "app/KVRAppDelegate.h"
#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRLog.h"
#include "board/KVRBoardContentController.h"
#include "board/KVRBoardShareFileManager.h"
#include "board/KVRBoardUploadResults.h"
#include "board/KVRDocumentConverter.h"
#include "conference/KVRClientComposition.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRMainView.h"
#include "conference/KVRMainViewDelegate.h"
#include "platform/KVRAlerts.h"
#include "platform/qt/KVRQtRunLoop.h"
#include "shell/ui/KVRImageButton.h"
#include "support/KVRChildProcess.h"
#include "support/KVRClientTeardown.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "web/KVRWebTargetPolicy.h"
#include "web/ui/KVRWebBrowserController.h"
#include "web/ui/KVRWebRequestGuard.h"
#include "web/ui/KVRWebSahreBackView.h"
#include "web/ui/KVRWebShareToolbarView.h"
#include "web/ui/KVRWebViewContainerView.h"

using namespace std::chrono_literals;

namespace {
// Generous: page loads and joins run on a machine shared with compilers.
constexpr auto kDeadline = 30s;

// A TCP port on loopback that only counts who connects: a local service a page must not reach.
class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    uint16_t port() const { return port_; }
    int connections() {
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
            ::close(c);
            ++accepted_;
        }
        return accepted_;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    int accepted_ = 0;
};

// Turns the Qt event loop while waiting.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kDeadline) {
    return kvrtest::eventually(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return condition();
        },
        timeout);
}

struct QuietAlerts : KVRAlerts {
    int showAlert(const std::string&, const std::vector<std::string>&, int) override { return 0; }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
};

class Window : public KVRMainViewDelegate {
public:
    std::function<void(const KVRRoomObjects&)> onInitWork;
    void setWindowTitle(const std::string&) override {}
    void didInitWork(const KVRRoomObjects& room) override {
        if (onInitWork) onInitWork(room);
    }
};

// One client in this process, on the Qt event loop, whose web area is a window of its own.
class WebClient {
public:
    WebClient(const std::string& launchUrl, const std::string& snapshotFolder) {
        // The converter makes the photograph a board page for the upload.
        devices_ =
            KVRClientComposition::registerDevices({.runLoop = loop_,
                                                   .alerts = std::make_shared<QuietAlerts>(),
                                                   .config = config_,
                                                   .documentConverter = std::make_shared<KVRDocumentConverter>(loop_)});
        window_.onInitWork = [this, snapshotFolder](const KVRRoomObjects& room) {
            room_ = room;
            web = std::make_unique<KVRWebSahreBackView>(
                room, loop_, KVRWebTargetPolicy::forLaunch(room.room.config.get(), devices_.httpBase), snapshotFolder);
            web->resize(1000, 700);
            web->show();
            if (room.dispatcher && room.boardContents) {
                std::weak_ptr<KVRConferenceEventHandler> d = room.dispatcher;
                uploads_ = std::make_unique<KVRBoardUploadResults>(
                    room.boardContents, [](const std::string&) {},
                    [d] {
                        auto dispatcher = d.lock();
                        return dispatcher ? dispatcher->sharedWebPageTitle() : std::string();
                    });
                room.dispatcher->setContentUploadResultDelegate(uploads_.get());
            }
        };
        app_.handleGETUrlEvent(launchUrl);
        KVRMainViewOptions options;
        options.control.replyWait = 3000ms;
        options.control.connectPoll = 50ms;
        options.control.userInfoPause = 0ms;
        options.relay.bindAddress = "127.0.0.1";
        options.relay.replyWait = 3000ms;
        view_ = std::make_unique<KVRMainView>(*loop_, devices_, KVRClientComposition::roomFactory(devices_), options);
        view_->setDelegate(&window_);
        view_->viewDidLoad();
    }
    ~WebClient() {
        if (room_.dispatcher) room_.dispatcher->setContentUploadResultDelegate(nullptr);
        web.reset();
        uploads_.reset();
        view_.reset();
        kvrtest::releaseClientObjects();
    }
    bool enter() {
        if (!pumpUntil([&] { return view_->state() == KVRMainView::State::InRoom; })) return false;
        return web && web->startConference();
    }
    QWebEnginePage* page() const { return web->webViewContainerView()->webView()->page(); }
    const KVRRoomObjects& room() const { return room_; }

    std::unique_ptr<KVRWebSahreBackView> web;

private:
    std::shared_ptr<KVRQtRunLoop> loop_ = std::make_shared<KVRQtRunLoop>();
    std::shared_ptr<KVRConfig> config_ = std::make_shared<KVRConfig>();
    KVRClientPlatform devices_;
    Window window_;
    KVRAppDelegate app_{config_};
    std::unique_ptr<KVRMainView> view_;
    KVRRoomObjects room_;
    std::unique_ptr<KVRBoardUploadResults> uploads_;
};

// A script's answer, waited for on the event loop.
QVariant evaluate(QWebEnginePage* page, const QString& script) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    pumpUntil([&] { return done; });
    return result;
}

// The document itself is asked: while a navigation is under way the page's url() already names the new
// address, and the blank document it replaces says it is complete.
bool loaded(QWebEnginePage* page, const std::string& url) {
    return evaluate(page, "document.readyState === 'complete' ? location.href : ''").toString().toStdString() == url;
}

class KVRWebEngine : public KVRDevServerRoom {
protected:
    // The development server's stored files and pages are the deployment's web server, on a free port.
    void SetUp() override {
        KVRDevServerRoom::SetUp();
        ::setenv("KELVARA_HTTP_BASE", ("http://127.0.0.1:" + std::to_string(server.ports().http)).c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KELVARA_HTTP_BASE");
        KVRDevServerRoom::TearDown();
    }
    std::string web(const std::string& page) {
        return "http://127.0.0.1:" + std::to_string(server.ports().http) + page;
    }
    std::string out(const std::string& name) { return path(name + ".out"); }
    std::string folder() {
        const auto f = dir.path() / "snapshots";
        std::filesystem::create_directories(f);
        return f.string() + "/";
    }
};
}  // namespace

TEST_F(KVRWebEngine, OwnersPageAndScrollReachAFollowingBot) {
    WebClient owner(url("lect1", 1), folder());
    ASSERT_TRUE(owner.enter());
    kvrtest::ChildProcess follower({KVR_BOT_EXE, "--url", url("stud1", 0)}, out("stud1"));
    ASSERT_TRUE(pumpUntil([&] { return follower.lastLineStarting("kelvara-bot: step in-room ok").has_value(); }))
        << follower.output();

    const std::string tall = web("/web/tall.html");
    auto* field = owner.web->webShareToolbarView()->textFieldURL();
    ASSERT_FALSE(field->isReadOnly());
    field->setText(QString::fromStdString(tall).mid(7));  // typed without its scheme
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return loaded(owner.page(), tall); }));
    EXPECT_TRUE(pumpUntil([&] { return follower.output().find("web page \"" + tall + "\"") != std::string::npos; }))
        << follower.output();

    owner.web->webViewContainerView()->scrollTo(0, 3000);
    ASSERT_TRUE(pumpUntil([&] { return owner.page()->scrollPosition().toPoint() == QPoint(0, 3000); }))
        << "the page is at " << evaluate(owner.page(), "window.scrollY").toString().toStdString();
    const auto scrolled = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return follower.output().find("web scroll 0,3000") != std::string::npos; }))
        << follower.output();
    const auto lag = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - scrolled);
    RecordProperty("scroll_arrival_ms", static_cast<int>(lag.count()));

    follower.terminate();
    ASSERT_EQ(follower.wait(15s), std::optional<int>(0)) << follower.output();
    const std::string report = follower.output();
    EXPECT_NE(report.find("\"web\":{\"url\":\"" + tall + "\",\"scroll\":[0,3000]}"), std::string::npos) << report;
}

TEST_F(KVRWebEngine, FollowerOpensTheAnnouncedPageAndShowsTheScrolledBand) {
    const std::string tall = web("/web/tall.html");
    // The bot owns the room and acts a few seconds after entering, once the client is in as well.
    kvrtest::ChildProcess owner(
        {KVR_BOT_EXE, "--url", url("lect1", 1), "--web", "8:" + tall, "--web-scroll", "12:0,3000"}, out("lect1"));
    ASSERT_TRUE(pumpUntil([&] { return owner.lastLineStarting("kelvara-bot: step in-room ok").has_value(); }))
        << owner.output();
    WebClient follower(url("stud1", 0), folder());
    ASSERT_TRUE(follower.enter());
    EXPECT_TRUE(follower.web->webShareToolbarView()->textFieldURL()->isReadOnly());

    ASSERT_TRUE(pumpUntil([&] { return loaded(follower.page(), tall); })) << owner.output();
    // The address field follows the page's load-finished signal, which may come after the document is complete.
    EXPECT_TRUE(pumpUntil([&] {
        return follower.web->webShareToolbarView()->textFieldURL()->text().toStdString() == tall;
    })) << follower.web->webShareToolbarView()->textFieldURL()->text().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return follower.page()->scrollPosition().toPoint() == QPoint(0, 3000); }))
        << owner.output();

    // What a window grab (the recorder's) shows: band 6 fills the page area.
    const QColor band6(QString::fromStdString(KVRDevWebPages::bandColor(6)));
    QImage shot;
    EXPECT_TRUE(pumpUntil([&] {
        shot = follower.web->window()->grab().toImage();
        return QColor(shot.pixel(900, 400)) == band6;
    })) << "pixel "
        << QColor(shot.pixel(900, 400)).name().toStdString();
    // The follower sent nothing back: the owner's report has no position from anyone.
    owner.terminate();
    ASSERT_EQ(owner.wait(15s), std::optional<int>(0));
    EXPECT_NE(owner.output().find("\"web\":{\"url\":null,\"scroll\":null}"), std::string::npos) << owner.output();
}

TEST_F(KVRWebEngine, PagePhotographWithoutTitleLandsAsWebpageContent) {
    WebClient owner(url("lect1", 1), folder());
    ASSERT_TRUE(owner.enter());
    const std::string untitled = web("/web/untitled.html");
    owner.web->goURL(untitled);
    ASSERT_TRUE(pumpUntil([&] { return loaded(owner.page(), untitled); }));

    owner.web->buttonClick(KVRWebShareToolbarView::Share);
    EXPECT_TRUE(owner.web->webViewContainerView()->capturing());
    ASSERT_TRUE(pumpUntil([&] { return !owner.web->webViewContainerView()->capturing(); }));
    // The photograph's hand-over to the board runs from the event loop once the capture has ended.
    EXPECT_TRUE(pumpUntil([&] { return owner.room().dispatcher->sharedWebPageTitle() == "Untitled page"; }))
        << owner.room().dispatcher->sharedWebPageTitle();
    // The view is back at its size after the photograph.
    EXPECT_EQ(owner.web->webViewContainerView()->webView()->size(), owner.web->webViewContainerView()->size());
    int pngs = 0;
    for (const auto& f : std::filesystem::directory_iterator(folder())) pngs += f.path().extension() == ".png";
    EXPECT_EQ(pngs, 1);

    auto manager = owner.room().boardContents->manager();
    EXPECT_TRUE(pumpUntil([&] { return manager->getDocumentCountInTitleEx("Webpage") == 1; }));
    EXPECT_TRUE(manager->isExistDocument("Webpage", "Untitled page"));
}

// The engine's first profile holds the main thread for a good part of a second: the shared view made with
// the room starts none, and the first page shown starts one, behind the same request guard.
TEST(KVRWebViewContainer, TheEngineStartsWithTheFirstPageNotWithTheView) {
    KVRWebViewContainerView view(KVRWebTargetPolicy::forLaunch(nullptr, {}));
    EXPECT_TRUE(view.findChildren<QWebEngineProfile*>().isEmpty());
    EXPECT_TRUE(view.findChildren<QWebEngineView*>().isEmpty());
    view.goURL(QStringLiteral("about:blank"));
    const auto profiles = view.findChildren<QWebEngineProfile*>();
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(view.findChildren<QWebEngineView*>().size(), 1);
    EXPECT_TRUE(profiles[0]->isOffTheRecord()) << "nothing a shared page leaves outlives the room";
}

TEST_F(KVRWebEngine, BrowserWindowPostsTheFormBodyVerbatim) {
    KVRWebBrowserController browser(KVRWebTargetPolicy::forLaunch(nullptr, web("")));
    browser.showWindow();
    EXPECT_EQ(browser.objectName(), QStringLiteral("WebBrowser"));
    const std::string body = "Name=stud1&IsTeacher=0&TeacherIDkey='T<1>'&RoomName='Math & \"101\"'&Language='1042'";
    const std::string portal = web("/portal/view.html");
    ASSERT_TRUE(browser.loadPageWidPostData(QString::fromStdString(portal), QByteArray::fromStdString(body),
                                            QStringLiteral("Learning status")));
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("Learning status"));
    auto* page = browser.webViewer()->page();
    ASSERT_TRUE(pumpUntil([&] { return loaded(page, portal); }));
    EXPECT_EQ(evaluate(page, "document.getElementById('body').textContent").toString().toStdString(), body)
        << evaluate(page, "document.documentElement.outerHTML").toString().toStdString();

    // Addresses from launch parameters and replies: only web pages are loaded.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", ""})
        EXPECT_FALSE(browser.loadPage(QString::fromLatin1(refused), QStringLiteral("x"))) << refused;
}

// The pop-up button opens the shared page in a browser window of its own; a photograph of a scrolled page
// puts the view back where it was without telling followers the enlarged page's top on the way.
TEST_F(KVRWebEngine, PopupOpensThePageInABrowserAndAPhotographSendsNoJump) {
    WebClient owner(url("lect1", 1), folder());
    ASSERT_TRUE(owner.enter());
    std::vector<std::pair<QString, QString>> opened;
    owner.web->setBrowserOpener([&](const QString& a, const QString& t) { opened.emplace_back(a, t); });
    const std::string tall = web("/web/tall.html");
    owner.web->goURL(tall);
    ASSERT_TRUE(pumpUntil([&] { return loaded(owner.page(), tall); }));

    owner.web->webShareToolbarView()->arrButtons()[KVRWebShareToolbarView::Popup]->click();
    ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0].first.toStdString(), tall);
    EXPECT_FALSE(opened[0].second.isEmpty());
    EXPECT_NE(opened[0].second, QStringLiteral("Untitled page"));  // tall.html has a title

    auto* container = owner.web->webViewContainerView();
    container->scrollTo(0, 3000);
    ASSERT_TRUE(pumpUntil([&] { return owner.page()->scrollPosition().toPoint() == QPoint(0, 3000); }));
    std::vector<QPoint> told;
    QObject::connect(container, &KVRWebViewContainerView::scrolled, [&](int x, int y) { told.emplace_back(x, y); });
    container->setCaptureSettle(300ms);
    owner.web->buttonClick(KVRWebShareToolbarView::Share);
    ASSERT_TRUE(pumpUntil([&] { return !container->capturing(); }));
    ASSERT_TRUE(pumpUntil([&] { return owner.page()->scrollPosition().toPoint() == QPoint(0, 3000); }));
    pumpUntil([] { return false; }, 500ms);  // a late report of the enlarged page would come meanwhile
    for (const QPoint& p : told) EXPECT_EQ(p, QPoint(0, 3000));
}

// A shared page comes from another participant and opens in every follower's client: neither the page
// itself nor anything a page of the deployment asks for may reach another port of this machine, while the
// deployment's own server (here on loopback) still serves the page.
TEST_F(KVRWebEngine, SharedPageCannotReachAnotherLoopbackPort) {
    LoopbackListener local;
    WebClient owner(url("lect1", 1), folder());
    ASSERT_TRUE(owner.enter());
    const auto* guard = owner.web->webViewContainerView()->requestGuard();
    ASSERT_TRUE(guard);
    const std::string target = "http://127.0.0.1:" + std::to_string(local.port()) + "/admin";
    owner.web->goURL(target);
    ASSERT_TRUE(pumpUntil([&] { return guard->refusedRequests() >= 1; }));

    const std::string tall = web("/web/tall.html");
    owner.web->goURL(tall);
    ASSERT_TRUE(pumpUntil([&] { return loaded(owner.page(), tall); }));
    const uint64_t before = guard->refusedRequests();
    const QString probe = QString::fromStdString("http://127.0.0.1:" + std::to_string(local.port()));
    evaluate(owner.page(),
             QStringLiteral("fetch('%1/data').catch(() => 0); new Image().src = '%1/p.png'; "
                            "document.body.insertAdjacentHTML('beforeend', '<iframe src=\"%1/f\"></iframe>'); 1")
                 .arg(probe));
    ASSERT_TRUE(pumpUntil([&] { return guard->refusedRequests() >= before + 3; }));
    pumpUntil([] { return false; }, 300ms);  // a request let through would have connected by now
    EXPECT_EQ(local.connections(), 0);
    EXPECT_NE(
        kvrtest::readFile(KVRLogSettings::currentLogFile()).find("Shared web page: request to " + target + " refused"),
        std::string::npos);
    EXPECT_TRUE(loaded(owner.page(), tall)) << "the deployment's page stays";
}
