// The capture's windows and the display photograph: the desktop portal against a fake portal on a
// private message bus, the selection view against a known picture, the dialog, and the flow's ends.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "app/KVRStrings.h"
#include "platform/KVRAlerts.h"
#include "platform/qt/KVRPortalScreenshot.h"
#include "platform/qt/KVRQtScreenBackend.h"
#include "platform/synthetic/KVRSyntheticScreenBackend.h"
#include "support/KVRAnnouncingChild.h"
#include "support/KVRTempDir.h"
#include "video/ui/KVRCaptureMethodController.h"
#include "video/ui/KVRCaptureScreenRectView.h"
#include "video/ui/KVRCaptureScreenViewController.h"
#include "video/ui/KVRScreenCaptureFlow.h"

using namespace std::chrono_literals;
using Synthetic = KVRSyntheticScreenBackend;

namespace {
// The desktop portal's public bus name and object path, which the fake claims on the private bus.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// One private bus for the suite, so nothing reaches a session bus of the machine's.
const std::string& privateBus() {
    // Started once, on first use, and kept for the whole suite; the address is empty if the daemon
    // printed none, which the tests check first.
    static kvrtest::AnnouncingChild bus({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"});
    static const std::string address = bus.address().value_or(std::string());
    return address;
}

// Each connection gets a new name from the counter, because Qt hands back the existing connection
// when a name is reused.
QDBusConnection privateConnection(const QString& name) {
    static int n = 0;
    return QDBusConnection::connectToBus(QString::fromStdString(privateBus()),
                                         QStringLiteral("%1-%2").arg(name).arg(++n));
}

// The screenshot portal as far as a client sees it: the call returns a request object, and the answer
// comes as that object's Response signal, naming a file the portal wrote.
class FakeScreenshotPortal : public QDBusVirtualObject {
public:
    // How the fake answers: a real picture, a refusal, no Response at all, a uri that is no local
    // file, or a file whose bytes are not a picture.
    enum class Answer { Picture, Refused, Silent, RemoteAddress, NotAPicture };
    FakeScreenshotPortal(Answer answer, std::filesystem::path folder)
        : bus_(privateConnection(QStringLiteral("fake-screenshot-portal"))), answer_(answer),
          folder_(std::move(folder)) {
        // False if either the name or the object could not be registered; SubPath makes the fake
        // receive calls sent to paths under kPath as well.
        registered_ =
            bus_.registerService(kService) && bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath);
    }
    // Unregisters and disconnects so that the next case's fake can claim the same name on the
    // shared bus.
    ~FakeScreenshotPortal() override {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kService);
        QDBusConnection::disconnectFromBus(bus_.name());
    }
    bool registered() const { return registered_; }
    // No introspection data is offered.
    QString introspect(const QString&) const override { return {}; }

    // Anything but a Screenshot call with two arguments, the parent window and the options, is
    // left unhandled by returning false.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const auto args = message.arguments();
        if (message.interface() != QLatin1String("org.freedesktop.portal.Screenshot") ||
            message.member() != QLatin1String("Screenshot") || args.size() != 2)
            return false;
        // Kept so that a test can check what the client asked for.
        options = qdbus_cast<QVariantMap>(args[1]);
        // The request path follows the portal's rule: the caller's unique name without its leading
        // colon and with dots turned into underscores, then the handle_token option; e.g. :1.7
        // with token t gives kPath/request/1_7/t.
        QString caller = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request =
            kPath + QStringLiteral("/request/") + caller + QLatin1Char('/') + options.value("handle_token").toString();
        // The reply carrying the request path goes out before any Response, as a client expects.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // Silent: the call is answered, but no Response ever comes, so the client has to give up
        // on its time-out.
        if (answer_ == Answer::Silent) return true;
        QDBusMessage response = QDBusMessage::createTargetedSignal(
            message.service(), request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        // The path is set for every answer that sends a Response, even those that write no file.
        written = (folder_ / "Screenshot.png").string();
        if (answer_ == Answer::Picture)
            KVRQtScreenBackend::toQImage(Synthetic::picture(64, 48)).save(QString::fromStdString(written), "PNG");
        // Bytes that begin like a PNG but do not load as one.
        if (answer_ == Answer::NotAPicture) {
            QFile file(QString::fromStdString(written));
            if (file.open(QIODevice::WriteOnly)) file.write("\x89PNG but not really");
        }
        results[QStringLiteral("uri")] = answer_ == Answer::RemoteAddress
                                             ? QStringLiteral("http://example.invalid/shot.png")
                                             : QUrl::fromLocalFile(QString::fromStdString(written)).toString();
        // Response code 2 for a refusal and 0 otherwise, followed by the results map holding the
        // uri.
        response << uint(answer_ == Answer::Refused ? 2 : 0) << results;
        connection.send(response);
        return true;
    }

    // Public so that a test can read the options sent and the file written.
    QVariantMap options;
    std::string written;

private:
    QDBusConnection bus_;
    bool registered_ = false;
    Answer answer_;
    std::filesystem::path folder_;
};

// Runs the event loop until `done` holds or two seconds pass.
bool pumpUntil(const std::function<bool()>& done) {
    // 400 waits of 5 ms, about two seconds; the final check gives the result even when the limit
    // is reached.
    for (int i = 0; i < 400 && !done(); ++i) QTest::qWait(5);
    return done();
}

struct RecordingAlerts : KVRAlerts {
    std::vector<std::string> shown;
    int showAlert(const std::string& message, const std::vector<std::string>&, int) override {
        shown.push_back(message);
        return 0;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
};

void drag(QWidget& view, QPointF from, QPointF to) {
    // Events are sent straight to the view, so each is handled before send returns; the press and
    // the moves hold the left button, and the release holds none.
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // A move to the midpoint comes before the end, so the view sees a drag in progress.
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}
}  // namespace

// Each case gets its own folder, fake portal and client connection; the 300 ms time-out keeps the
// silent case short.
TEST(KVRPortalScreenshot, AnsweredRefusedSilentOrHostile) {
    ASSERT_FALSE(privateBus().empty()) << "dbus-daemon did not start";
    using Answer = FakeScreenshotPortal::Answer;
    const struct {
        const char* what;
        Answer answer;
        bool picture;
    } cases[] = {
        {"answered", Answer::Picture, true},
        {"refused", Answer::Refused, false},
        {"silent: given up after the time-out", Answer::Silent, false},
        {"an address that is no local file", Answer::RemoteAddress, false},
        {"a file that is no picture", Answer::NotAPicture, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KVRTempDir dir;
        FakeScreenshotPortal portal(c.answer, dir.path());
        ASSERT_TRUE(portal.registered());
        KVRQtScreenBackend::Options options;
        options.way = KVRQtScreenBackend::Way::Portal;
        options.bus = privateConnection(QStringLiteral("client"));
        options.portalTimeout = 300ms;
        KVRQtScreenBackend screen(options);
        int answers = 0;
        std::optional<KVRScreenImage> got;
        screen.grabDisplay(0, [&](std::optional<KVRScreenImage> image) {
            ++answers;
            got = std::move(image);
        });
        ASSERT_TRUE(pumpUntil([&] { return answers > 0; }));
        // A short extra wait, so that a second, unwanted callback would be counted.
        QTest::qWait(20);
        EXPECT_EQ(answers, 1);
        // The client asks the portal for a non-interactive screenshot.
        EXPECT_EQ(portal.options.value(QStringLiteral("interactive")), QVariant(false));
        EXPECT_EQ(got.has_value(), c.picture);
        if (c.picture) {
            ASSERT_TRUE(got->isUsable());
            EXPECT_EQ(got->width, 64);
            EXPECT_EQ(got->pixels[0], Synthetic::kTopLeft);
            EXPECT_EQ(got->pixels.back(), Synthetic::kBottomRight);
            EXPECT_FALSE(std::filesystem::exists(portal.written)) << "the portal's file is left behind";
        } else {
            // Every failure leaves an error text.
            EXPECT_FALSE(screen.lastError().empty());
        }
        if (c.answer == Answer::NotAPicture) {
            EXPECT_TRUE(std::filesystem::exists(portal.written)) << "only a loaded picture's file is removed";
        }
    }
}

TEST(KVRPortalScreenshot, NoPortalOnTheBusGivesNothing) {
    ASSERT_FALSE(privateBus().empty());
    // No fake portal is registered, so the call itself fails; exactly one answer, with no picture,
    // is expected.
    KVRPortalScreenshot portal(privateConnection(QStringLiteral("client")), 2000ms);
    std::vector<bool> answers;
    portal.take([&](std::optional<QImage> image) { answers.push_back(image.has_value()); });
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST(KVRCaptureScreenRectView, SavesWhatTheDragSelects) {
    KVRTempDir dir;
    std::vector<std::optional<std::string>> saved;
    // The view saves into the temporary folder and reports each save, or a failure as nullopt,
    // through the callback.
    KVRCaptureScreenRectView view(dir.str() + "/",
                                  [&](const std::optional<std::string>& path) { saved.push_back(path); });
    view.resize(320, 240);
    view.setImage(KVRQtScreenBackend::toQImage(Synthetic::picture(320, 240)));
    const QString first = QString::fromStdString(dir.str() + "/ScreenCapture1.png");
    const QString second = QString::fromStdString(dir.str() + "/ScreenCapture2.png");

    // While dragging, a rounded outline between the start and the pointer.
    view.startFocusRect({250, 200});
    // From (250, 200) to (170.7, 130.2) the outline spans 170..250 x 130..200 once fractions are
    // cut, which is 80 x 70.
    view.moveFocusRect({170.7, 130.2});
    EXPECT_EQ(view.outline().boundingRect().toAlignedRect(), QRect(170, 130, 80, 70));
    // Releasing clears the outline and saves the selection.
    view.upFocusRect({170.7, 130.2});
    EXPECT_TRUE(view.outline().isEmpty());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], first.toStdString());
    QImage picture(first);
    // The fractions are cut off: 170..250 × 130..200; the picture is the bottom right quarter only.
    ASSERT_EQ(picture.size() / view.devicePixelRatioF(), QSize(80, 70));
    // Both corners of the saved picture carry the bottom right colour, as the selection lies in
    // that quarter of the synthetic picture.
    EXPECT_EQ(picture.pixel(0, 0), Synthetic::kBottomRight);
    EXPECT_EQ(picture.pixel(picture.width() - 1, picture.height() - 1), Synthetic::kBottomRight);

    // A click and a sliver save nothing; selecting goes on, and a drag beyond the picture is clipped.
    drag(view, {40, 40}, {40, 40});
    drag(view, {40, 40}, {43, 200});
    EXPECT_EQ(saved.size(), 1u);
    // 300..1000 across clips to 300..320, 20 px, and 10 up to -50 clips to 0..10, 10 px; the
    // selection's top left lies in the picture's top right quarter.
    drag(view, {300, 10}, {1000, -50});
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], second.toStdString());
    picture = QImage(second);
    EXPECT_EQ(picture.size() / view.devicePixelRatioF(), QSize(20, 10));
    EXPECT_EQ(picture.pixel(0, 0), Synthetic::kTopRight);
}

TEST(KVRCaptureScreenRectView, PictureAsShownAndUnwritableFolder) {
    // A photograph larger than the view is saved as the view shows it, scaled.
    KVRTempDir dir;
    std::vector<std::optional<std::string>> saved;
    // The folder does not exist, so the save fails and the callback gets nullopt once.
    KVRCaptureScreenRectView view(dir.str() + "/missing/",
                                  [&](const std::optional<std::string>& path) { saved.push_back(path); });
    view.resize(160, 120);
    view.setImage(KVRQtScreenBackend::toQImage(Synthetic::picture(640, 480)));
    EXPECT_FALSE(view.save({0, 0, 160, 120}));
    EXPECT_EQ(saved, (std::vector<std::optional<std::string>>{std::nullopt}));

    KVRCaptureScreenRectView shown(dir.str() + "/",
                                   [&](const std::optional<std::string>& path) { saved.push_back(path); });
    shown.resize(160, 120);
    // A 640 x 480 picture shown in a 160 x 120 view; saving the whole view gives 160 x 120, not
    // the picture's own size.
    shown.setImage(KVRQtScreenBackend::toQImage(Synthetic::picture(640, 480)));
    ASSERT_TRUE(shown.save({0, 0, 160, 120}));
    const QImage picture(QString::fromStdString(*shown.filename()));
    EXPECT_EQ(picture.size() / shown.devicePixelRatioF(), QSize(160, 120));
    EXPECT_EQ(picture.pixel(10, 10), Synthetic::kTopLeft);
}

TEST(KVRCaptureMethodController, OkGivesTheChoiceAndCancelEndsTheFlow) {
    // Loads the strings so that the button and the title can be compared with their IDS texts.
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    for (bool second : {false, true}) {
        KVRCaptureMethodController dialog;
        EXPECT_EQ(dialog.okButton()->objectName(), QStringLiteral("Ok"));
        EXPECT_EQ(dialog.okButton()->text(), QString::fromStdString(KVRStrings::text("IDS_LOGIN")));
        EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(KVRStrings::text("IDS_SCRCAP_INFO_TITLE")));
        // The timer fires only once start() runs its own event loop, so the clicks happen while
        // the dialog is waiting.
        QTimer::singleShot(0, &dialog, [&] {
            // Radio button 1 selects capture type 1; left alone, the type is 0.
            if (second) dialog.radioButton(1)->setChecked(true);
            dialog.okButton()->click();
        });
        dialog.start();
        EXPECT_FALSE(dialog.wasCancelled());
        EXPECT_EQ(dialog.getCaptureType(), second ? 1 : 0);
    }
    KVRCaptureMethodController dialog;
    QTimer::singleShot(0, &dialog, [&] { dialog.cancelButton()->click(); });
    dialog.start();
    EXPECT_TRUE(dialog.wasCancelled());
}

TEST(KVRScreenCaptureFlow, NoPhotographAlertsAndEscapeCancels) {
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    KVRTempDir dir;
    auto screen = std::make_shared<Synthetic>(200, 100);
    auto alerts = std::make_shared<RecordingAlerts>();
    // The flow photographs the 200 x 100 synthetic screen and would save into the temporary
    // folder.
    KVRScreenCaptureFlow flow(nullptr, screen, alerts, dir.str() + "/");

    screen->setAvailable(false);
    // With the screen unavailable there is one failure alert and no window.
    flow.photographForSelection();
    EXPECT_EQ(alerts->shown, std::vector<std::string>{KVRStrings::text("IDS_SCRCAP_FAIL")});
    EXPECT_EQ(flow.captureWindow(), nullptr);

    screen->setAvailable(true);
    flow.photographForSelection();
    // Now a full-screen, frameless, topmost window shows the photograph at its own size.
    auto* window = flow.captureWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->rectView()->image().size(), QSize(200, 100));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape cancels and hides the window without saving anything.
    QCoreApplication::sendEvent(window, &escape);
    EXPECT_TRUE(window->wasCancelled());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The window is reused, its cancelled mark cleared.
    flow.photographForSelection();
    // The same window is shown again, with its cancelled mark cleared.
    EXPECT_EQ(flow.captureWindow(), window);
    EXPECT_FALSE(window->wasCancelled());
}
