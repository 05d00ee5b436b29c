#include "platform/qt/KVRX11KeyGrab.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <array>
#include <cstdlib>

#include "app/KVRLog.h"

// Xlib's macros (None, KeyPress, Bool…) clash with Qt's names: its headers come last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {
struct X11 {
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
};

X11 x11() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!app) return {};
    return {app->display(), app->connection()};
}

// The modifier Num Lock sits on (Mod2 on nearly every keymap).
uint16_t numLockMask(Display* display) {
    unsigned int mask = XkbKeysymToModifiers(display, XK_Num_Lock);
    return static_cast<uint16_t>(mask ? mask : Mod2Mask);
}

std::array<uint16_t, 4> grabMasks(Display* display) {
    const uint16_t num = numLockMask(display);
    return {ControlMask, ControlMask | LockMask, static_cast<uint16_t>(ControlMask | num),
            static_cast<uint16_t>(ControlMask | LockMask | num)};
}
}  // namespace

KVRX11KeyGrab::KVRX11KeyGrab(std::function<void(bool)> report) : report_(std::move(report)) {}

KVRX11KeyGrab::~KVRX11KeyGrab() { ungrab(); }

bool KVRX11KeyGrab::available() {
    X11 x = x11();
    return x.display && x.connection;
}

bool KVRX11KeyGrab::grab() {
    if (grabbed_) return true;
    X11 x = x11();
    if (!x.display || !x.connection) {
        KVRLog("push-to-talk key: no X11 display connection to grab Ctrl+A on");
        return false;
    }
    keycode_ = static_cast<uint8_t>(XKeysymToKeycode(x.display, XK_a));
    if (!keycode_) {
        KVRLog("push-to-talk key: the keyboard map has no A key to grab");
        return false;
    }
    root_ = static_cast<uint32_t>(DefaultRootWindow(x.display));
    // Checked requests: the refusal comes back here, not as an error in Qt's event stream (Qt owns it).
    bool refused = false;
    for (uint16_t mask : grabMasks(x.display)) {
        auto cookie =
            xcb_grab_key_checked(x.connection, 0, root_, mask, keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(x.connection, cookie)) {
            KVRLog("push-to-talk key: the X server refused the grab of Ctrl+A (error %d, mask 0x%x)",
                   static_cast<int>(error->error_code), static_cast<unsigned>(mask));
            free(error);
            refused = true;
        }
    }
    if (refused) {
        // Give back the masks that did succeed: half a grab would take the key only in some lock states.
        for (uint16_t mask : grabMasks(x.display)) xcb_ungrab_key(x.connection, keycode_, root_, mask);
        xcb_flush(x.connection);
        return false;
    }
    Bool supported = False;
    XkbSetDetectableAutoRepeat(x.display, True, &supported);
    if (!supported) KVRLog("push-to-talk key: detectable auto-repeat not supported; a held key may repeat");
    xcb_flush(x.connection);
    grabbed_ = true;
    down_ = false;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void KVRX11KeyGrab::ungrab() {
    if (!grabbed_) return;
    grabbed_ = false;
    down_ = false;
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    X11 x = x11();
    if (!x.display || !x.connection) return;
    for (uint16_t mask : grabMasks(x.display)) xcb_ungrab_key(x.connection, keycode_, root_, mask);
    // A round trip, not only a flush: once this returns the server has let the key go, so the program the
    // user switches to next gets Ctrl+A (and may grab it) at once.
    free(xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr));
}

bool KVRX11KeyGrab::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!grabbed_ || eventType != "xcb_generic_event_t" || !message) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Press and release events share one layout.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Only what the grab delivers: it reports to the root window, while ordinary typing in the client's own
    // windows names those windows.
    if (key->detail != keycode_ || key->event != root_) return false;
    if (type == XCB_KEY_PRESS) {
        if (!(key->state & ControlMask)) return false;
        if (!down_) {
            down_ = true;
            report_(true);
        }
        return true;
    }
    // The keyboard stays grabbed until A is up, so its release arrives here, with or without Ctrl.
    if (down_) {
        down_ = false;
        report_(false);
    }
    return true;
}
