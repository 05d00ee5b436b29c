#pragma once
// The display photograph on Linux: on X11 the window system hands out the screen's pixels
// (QScreen::grabWindow); a Wayland compositor does not, so there the desktop portal is asked. Any other
// platform (offscreen, eglfs, …) has no photograph to give.
#include <QDBusConnection>
#include <QImage>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/KVRScreenBackend.h"

class KVRPortalScreenshot;

class KVRQtScreenBackend : public KVRScreenBackend {
public:
    enum class Way { WindowSystem, Portal, None };
    struct Options {
        Way way = wayForThisPlatform();
        std::optional<QDBusConnection> bus;  // the session bus when none; only reached for the portal
        std::chrono::milliseconds portalTimeout{30000};
    };

    KVRQtScreenBackend();
    explicit KVRQtScreenBackend(Options options);
    ~KVRQtScreenBackend() override;

    void grabDisplay(int index, Done done) override;
    std::string lastError() const override { return lastError_; }

    static Way wayForThisPlatform();
    // The picture in the portable form; nothing for an empty one.
    static std::optional<KVRScreenImage> toScreenImage(const QImage& image);
    static QImage toQImage(const KVRScreenImage& image);

private:
    Options options_;
    std::unique_ptr<KVRPortalScreenshot> portal_;
    std::string lastError_;
};
