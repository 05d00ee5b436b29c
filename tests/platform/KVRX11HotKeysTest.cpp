// The push-to-talk keys on a real (virtual) X display: XTest presses keys as a user would, over a window
// of another client, so only a system-wide grab can hear them.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <vector>

#include "platform/KVRHotKeysTestEnv.h"
#include "platform/qt/KVRQtHotKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace {
// Another program on the same display: its own connection, a focused window, and XTest's keyboard.
class OtherClient {
public:
    OtherClient() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        const Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 10, 10, 300, 200, 0, 0, 0xffffff);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~OtherClient() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
        XFlush(display_);
    }
    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }

    // Whether this client may take Ctrl+A on the root window (with Lock and Num Lock variants); it keeps
    // what it got until release().
    bool grabCtrlA() {
        failed_ = false;
        auto previous = XSetErrorHandler(&OtherClient::onError);
        const KeyCode a = XKeysymToKeycode(display_, XK_a);
        for (unsigned mask : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
            XGrabKey(display_, a, ControlMask | mask, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return !failed_;
    }
    void release() {
        XUngrabKey(display_, XKeysymToKeycode(display_, XK_a), AnyModifier, DefaultRootWindow(display_));
        XSync(display_, False);
    }

private:
    static int onError(Display*, XErrorEvent* error) {
        if (error->error_code == BadAccess) failed_ = true;
        return 0;
    }
    static inline bool failed_ = false;
    Display* display_ = nullptr;
    Window window_ = 0;
};

struct Recorder {
    std::vector<bool> reports;
    KVRHotKeys::Handler handler() {
        return [this](bool pressed) { reports.push_back(pressed); };
    }
};

KVRQtHotKeys::Options x11Options() {
    KVRQtHotKeys::Options o;
    o.systemWay = KVRQtHotKeys::SystemWay::X11Grab;
    return o;
}

// Holds Ctrl+A for `hold` while the event loop runs, then lets go (A first, as people do).
void holdCtrlA(OtherClient& other, std::chrono::milliseconds hold) {
    other.key(XK_Control_L, true);
    other.key(XK_a, true);
    kvrtest::pumpFor(hold);
    other.key(XK_a, false);
    other.key(XK_Control_L, false);
}
}  // namespace

TEST(KVRX11HotKeys, HeldOverAnotherWindowGivesOnePressAndOneRelease) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    OtherClient other;
    ASSERT_TRUE(other.ok());
    Recorder r;
    KVRQtHotKeys keys(x11Options());
    keys.registerKeys(r.handler());
    EXPECT_EQ(keys.way(), KVRHotKeys::Way::Application);  // inside the client until the room says otherwise
    keys.setSystemWide(true);
    ASSERT_EQ(keys.way(), KVRHotKeys::Way::X11Grab);

    // A second long, so the server's auto-repeat runs many times.
    holdCtrlA(other, 1000ms);
    EXPECT_TRUE(kvrtest::pumpUntil([&] { return r.reports.size() >= 2; }));
    kvrtest::pumpFor(100ms);
    EXPECT_EQ(r.reports, (std::vector<bool>{true, false}));

    // Plain A and Ctrl with another key are not the combination.
    other.tap(XK_a);
    other.key(XK_Control_L, true);
    other.tap(XK_b);
    other.key(XK_Control_L, false);
    kvrtest::pumpFor(100ms);
    EXPECT_EQ(r.reports.size(), 2u);
}

TEST(KVRX11HotKeys, LockKeysDoNotHideTheCombination) {
    OtherClient other;
    ASSERT_TRUE(other.ok());
    Recorder r;
    KVRQtHotKeys keys(x11Options());
    keys.registerKeys(r.handler());
    keys.setSystemWide(true);
    ASSERT_EQ(keys.way(), KVRHotKeys::Way::X11Grab);
    for (KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
        SCOPED_TRACE(lock == XK_Caps_Lock ? "Caps Lock" : "Num Lock");
        r.reports.clear();
        other.tap(lock);  // on
        holdCtrlA(other, 50ms);
        EXPECT_TRUE(kvrtest::pumpUntil([&] { return r.reports.size() >= 2; }));
        other.tap(lock);  // off again
        kvrtest::pumpFor(50ms);
        EXPECT_EQ(r.reports, (std::vector<bool>{true, false}));
    }
}

TEST(KVRX11HotKeys, AnotherProgramsGrabLeavesTheKeyInsideTheClient) {
    OtherClient holder;
    ASSERT_TRUE(holder.ok());
    ASSERT_TRUE(holder.grabCtrlA());
    Recorder r;
    KVRQtHotKeys keys(x11Options());
    keys.registerKeys(r.handler());
    keys.setSystemWide(true);
    EXPECT_EQ(keys.way(), KVRHotKeys::Way::Application);

    // The other program still has the combination; nothing reaches the client.
    OtherClient typist;
    holdCtrlA(typist, 50ms);
    kvrtest::pumpFor(100ms);
    EXPECT_TRUE(r.reports.empty());

    // The refused grab left no half of itself behind: once the holder lets go, every variant is free.
    holder.release();
    OtherClient third;
    EXPECT_TRUE(third.grabCtrlA());
    third.release();
}

TEST(KVRX11HotKeys, NotSystemWideGivesTheCombinationBack) {
    OtherClient other;
    ASSERT_TRUE(other.ok());
    Recorder r;
    KVRQtHotKeys keys(x11Options());
    keys.registerKeys(r.handler());
    keys.setSystemWide(true);
    ASSERT_EQ(keys.way(), KVRHotKeys::Way::X11Grab);
    EXPECT_FALSE(other.grabCtrlA());

    // Held when push-to-talk stops mattering: the handler hears the release at once, not never.
    other.key(XK_Control_L, true);
    other.key(XK_a, true);
    ASSERT_TRUE(kvrtest::pumpUntil([&] { return r.reports.size() == 1; }));
    keys.setSystemWide(false);
    EXPECT_EQ(r.reports, (std::vector<bool>{true, false}));
    EXPECT_EQ(keys.way(), KVRHotKeys::Way::Application);
    other.key(XK_a, false);
    other.key(XK_Control_L, false);
    kvrtest::pumpFor(100ms);
    EXPECT_EQ(r.reports.size(), 2u);

    // Other programs may have Ctrl+A again (select all).
    EXPECT_TRUE(other.grabCtrlA());
    other.release();

    // And the end of the program gives it back too.
    keys.setSystemWide(true);
    ASSERT_EQ(keys.way(), KVRHotKeys::Way::X11Grab);
    keys.unregisterKeys();
    EXPECT_EQ(keys.way(), KVRHotKeys::Way::Unregistered);
    EXPECT_TRUE(other.grabCtrlA());
    other.release();
}
