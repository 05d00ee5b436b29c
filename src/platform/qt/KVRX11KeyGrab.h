#pragma once
// The push-to-talk combination taken from the whole X11 display: a passive key grab of Ctrl+A on the root
// window (also with Caps Lock and Num Lock on, which X counts as modifiers), read from Qt's xcb event
// stream before Qt sees it. Detectable auto-repeat makes a held key one press, repeated presses and one
// release, instead of a release-press pair per repeat.
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>

class KVRX11KeyGrab : public QAbstractNativeEventFilter {
public:
    explicit KVRX11KeyGrab(std::function<void(bool pressed)> report);
    ~KVRX11KeyGrab() override;
    KVRX11KeyGrab(const KVRX11KeyGrab&) = delete;
    KVRX11KeyGrab& operator=(const KVRX11KeyGrab&) = delete;

    // Whether the application runs on X11 at all.
    static bool available();
    // False when the display refused (another client holds the combination: BadAccess) or there is no
    // X11 display; nothing stays grabbed then.
    bool grab();
    void ungrab();
    bool isGrabbed() const { return grabbed_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(bool)> report_;
    bool grabbed_ = false;
    bool down_ = false;
    uint8_t keycode_ = 0;
    uint32_t root_ = 0;
};
