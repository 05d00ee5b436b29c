/*
 * Photographs a display through the way held in options_.way: QScreen::grabWindow on X11, a portal
 * screenshot on Wayland, and nothing on other platforms. Results go to the done callback, and
 * lastError_ holds the reason when there is no picture. toScreenImage and toQImage convert between
 * QImage and the packed rows of 32-bit pixels in KVRScreenImage.
 */
#include "platform/qt/KVRQtScreenBackend.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstring>

#include "app/KVRLog.h"
#include "platform/qt/KVRPortalScreenshot.h"

KVRQtScreenBackend::KVRQtScreenBackend() : KVRQtScreenBackend(Options{}) {}

KVRQtScreenBackend::KVRQtScreenBackend(Options options) : options_(std::move(options)) {}

KVRQtScreenBackend::~KVRQtScreenBackend() = default;

KVRQtScreenBackend::Way KVRQtScreenBackend::wayForThisPlatform() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return Way::WindowSystem;
    if (platform.startsWith(QLatin1String("wayland"))) return Way::Portal;
    return Way::None;
}

std::optional<KVRScreenImage> KVRQtScreenBackend::toScreenImage(const QImage& source) {
    if (source.isNull()) return std::nullopt;
    // Each row's width × 4 bytes fill width elements of out.pixels, one 32-bit ARGB value per
    // pixel. At 1920 × 1080 that makes 2,073,600 elements, copied 7680 bytes per row.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    KVRScreenImage out{image.width(), image.height(), {}};
    out.pixels.resize(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width()),
                    image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
    return out;
}

QImage KVRQtScreenBackend::toQImage(const KVRScreenImage& image) {
    if (!image.isUsable()) return {};
    // A deep copy: the picture outlives the words it was made from.
    return QImage(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height, image.width * 4,
                  QImage::Format_ARGB32)
        .copy();
}

void KVRQtScreenBackend::grabDisplay(int index, Done done) {
    // Without a callback there is nowhere to deliver a picture, so nothing is grabbed.
    if (!done) return;
    switch (options_.way) {
        case Way::WindowSystem: {
            const QList<QScreen*> screens = QGuiApplication::screens();
            // Index 0 means the primary screen, which need not be screens[0]. Any other index
            // picks from screens(), and an index out of range gives no screen and so no picture.
            QScreen* screen = index == 0 ? QGuiApplication::primaryScreen()
                                         : (index > 0 && index < screens.size() ? screens[index] : nullptr);
            // Window id 0 grabs the whole screen rather than one window.
            auto image = screen ? toScreenImage(screen->grabWindow(0).toImage()) : std::nullopt;
            lastError_ =
                image ? std::string() : "the window system gave no picture of display " + std::to_string(index);
            if (!image) KVRLog("screen photograph: %s", lastError_.c_str());
            done(std::move(image));
            return;
        }
        case Way::Portal: {
            if (index != 0) {
                // The portal photographs the whole desktop; it cannot be asked for one display.
                lastError_ = "the desktop portal gives the primary display only";
                done(std::nullopt);
                return;
            }
            // Made on first use and kept, so later photographs reuse the same portal object and
            // bus.
            if (!portal_)
                portal_ = std::make_unique<KVRPortalScreenshot>(options_.bus.value_or(QDBusConnection::sessionBus()),
                                                                options_.portalTimeout);
            portal_->take([this, done = std::move(done)](std::optional<QImage> image) {
                // lastError_ is taken from the portal only when no image came back.
                lastError_ = image ? std::string() : portal_->lastError().toStdString();
                done(image ? toScreenImage(*image) : std::nullopt);
            });
            return;
        }
        case Way::None:
            lastError_ =
                "this platform (" + QGuiApplication::platformName().toStdString() + ") cannot photograph the screen";
            KVRLog("screen photograph: %s", lastError_.c_str());
            done(std::nullopt);
            return;
    }
}
