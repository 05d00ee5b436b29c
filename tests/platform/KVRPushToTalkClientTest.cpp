// The desktop client itself on the virtual display, as a student in a room of 50 with a lecturer bot:
// while it is in the room Ctrl+A belongs to push-to-talk on the whole display; when it ends, the other
// programs have it back.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/KVRReportJson.h"
#include "support/KVRChildProcess.h"
#include "support/KVRClientHome.h"
#include "support/KVRDevServerRoom.h"
#include "support/KVREventually.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// A program of its own on the display: a focused window, XTest's keyboard, and a try at taking Ctrl+A.
class Typist {
public:
    Typist() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0xffffff);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~Typist() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
        XFlush(display_);
    }
    // How many presses of A reached this program's window so far.
    int aPressesSeen() {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == KeyPress && e.xkey.keycode == XKeysymToKeycode(display_, XK_a)) ++aPresses_;
        }
        return aPresses_;
    }
    bool mayGrabCtrlA() {
        refused_ = false;
        auto previous = XSetErrorHandler(&Typist::onError);
        XGrabKey(display_, XKeysymToKeycode(display_, XK_a), ControlMask, DefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        XSetErrorHandler(previous);
        if (!refused_) {
            XUngrabKey(display_, XKeysymToKeycode(display_, XK_a), ControlMask, DefaultRootWindow(display_));
            XSync(display_, False);
        }
        return !refused_;
    }

private:
    static int onError(Display*, XErrorEvent* error) {
        if (error->error_code == BadAccess) refused_ = true;
        return 0;
    }
    static inline bool refused_ = false;
    Display* display_ = nullptr;
    Window window_ = 0;
    int aPresses_ = 0;
};

class PushToTalkClient : public KVRDevServerRoom {
protected:
    std::unique_ptr<kvrtest::ChildProcess> startClient(const std::string& launchUrl) {
        return std::make_unique<kvrtest::ChildProcess>(home_.command(KVR_CLIENT_EXE, {"--new-instance", launchUrl}),
                                                       path("client.out"));
    }
    std::string clientLog() const { return home_.log(); }

    kvrtest::ClientHome home_{dir.path()};
};
}  // namespace

TEST_F(PushToTalkClient, StudentTakesCtrlAFromTheDisplayWhileInTheRoomAndGivesItBack) {
    Typist typist;
    ASSERT_TRUE(typist.ok());
    kvrtest::ChildProcess lecturer({KVR_BOT_EXE, "--url", url("lect1", 1)}, path("lecturer.out"));
    ASSERT_TRUE(kvrtest::eventually(
        [&] { return kvrtest::readFile(path("lecturer.out")).find("step in-room ok") != std::string::npos; }, 20s));
    auto client = startClient(url("stud1", 0));
    ASSERT_TRUE(kvrtest::eventually(
        [&] { return clientLog().find("push-to-talk key: X11 key grab") != std::string::npos; }, 30s))
        << clientLog() << kvrtest::readFile(path("client.out"));

    // Held over another program's window, the combination goes to the client, not to that window.
    EXPECT_FALSE(typist.mayGrabCtrlA());
    typist.key(XK_Control_L, true);
    typist.key(XK_a, true);
    std::this_thread::sleep_for(300ms);
    typist.key(XK_a, false);
    typist.key(XK_Control_L, false);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(typist.aPressesSeen(), 0);

    // An orderly end gives Ctrl+A back to everyone.
    client->terminate();
    EXPECT_EQ(client->wait(20s), 0) << kvrtest::readFile(path("client.out"));
    EXPECT_TRUE(typist.mayGrabCtrlA());
    typist.key(XK_a, true);
    typist.key(XK_a, false);
    EXPECT_TRUE(kvrtest::eventually([&] { return typist.aPressesSeen() == 1; }, 2s));

    lecturer.terminate();
    EXPECT_EQ(lecturer.wait(10s), 0);
}

// The room hears the key: the status bar announces the student's state as the room starts ("0": not
// speaking) and then each change with client command 18 ("1" held, "0" let go).
TEST_F(PushToTalkClient, LecturerHearsTheStudentPressAndReleaseTheKey) {
    Typist typist;
    ASSERT_TRUE(typist.ok());
    kvrtest::ChildProcess lecturer({KVR_BOT_EXE, "--url", url("lect1", 1)}, path("lecturer.out"));
    ASSERT_TRUE(kvrtest::eventually(
        [&] { return kvrtest::readFile(path("lecturer.out")).find("step in-room ok") != std::string::npos; }, 20s));
    auto client = startClient(url("stud1", 0));
    ASSERT_TRUE(kvrtest::eventually(
        [&] { return clientLog().find("push-to-talk key: X11 key grab") != std::string::npos; }, 30s));

    typist.key(XK_Control_L, true);
    typist.key(XK_a, true);
    std::this_thread::sleep_for(300ms);
    typist.key(XK_a, false);
    typist.key(XK_Control_L, false);
    // The release must have been handled before the client is told to leave; its orderly leave then
    // comes after its commands on the same connection.
    const auto notSpeaking = [&] {
        const std::string log = clientLog();
        size_t n = 0;
        for (size_t at = log.find("push-to-talk: not speaking"); at != std::string::npos;
             at = log.find("push-to-talk: not speaking", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(kvrtest::eventually([&] { return notSpeaking() >= 2; }, 10s)) << clientLog();
    client->terminate();
    EXPECT_EQ(client->wait(20s), 0);
    lecturer.terminate();
    ASSERT_EQ(lecturer.wait(10s), 0);

    auto report = kvr::ReportJson::parse(
        kvrtest::readFile(path("lecturer.out")).substr(kvrtest::readFile(path("lecturer.out")).rfind("{\"user\"")));
    std::vector<kvr::ReportJson> pushToTalk;
    for (const auto& c : report.at("clientCommands"))
        if (c.at(0) == 18) pushToTalk.push_back(c);
    EXPECT_EQ(pushToTalk, (std::vector<kvr::ReportJson>{kvr::ReportJson::array({18, "stud1", "0"}),
                                                        kvr::ReportJson::array({18, "stud1", "1"}),
                                                        kvr::ReportJson::array({18, "stud1", "0"})}))
        << report.dump();
}
