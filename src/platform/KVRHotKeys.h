#pragma once
// The push-to-talk key combination (Ctrl+A): its press and its release, reported on the main thread.
// System-wide only while asked to: taking the combination from every other program is worth it only while
// holding it has an effect for this user; otherwise it is seen only while the client has the focus.
#include <functional>

class KVRHotKeys {
public:
    // How the key reaches the client.
    enum class Way {
        Unregistered,  // not reporting
        X11Grab,       // a key grab on the X root window
        Portal,        // the desktop portal's global shortcuts (Wayland)
        Application,   // only while one of the client's windows has the focus
    };
    // True for the press, false for the release; one of each per hold.
    using Handler = std::function<void(bool pressed)>;

    virtual ~KVRHotKeys() = default;
    // Starts reporting to `handler` (the application-wide way until setSystemWide(true)).
    virtual void registerKeys(Handler handler) = 0;
    // Takes the combination system-wide (true) or gives it back to the other programs (false). A key held
    // when the way changes is reported released, so nobody keeps speaking.
    virtual void setSystemWide(bool systemWide) = 0;
    // Stops reporting and gives everything back (the program's end).
    virtual void unregisterKeys() = 0;
    virtual Way way() const = 0;

    static const char* name(Way way) {
        switch (way) {
            case Way::X11Grab: return "X11 key grab";
            case Way::Portal: return "desktop portal global shortcut";
            case Way::Application: return "application-wide key filter";
            case Way::Unregistered: break;
        }
        return "none";
    }
};
