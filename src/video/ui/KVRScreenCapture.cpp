/*
 * Lists the displays by their position in Qt's screen list and grabs one asynchronously through
 * the back-end. The caller receives a QImage, or nullopt on any failure.
 */
#include "video/ui/KVRScreenCapture.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/KVRScreenBackend.h"
#include "platform/qt/KVRQtScreenBackend.h"

KVRScreenCapture::KVRScreenCapture(std::shared_ptr<KVRScreenBackend> backend) : backend_(std::move(backend)) {
    // A display's identifier is its place in the window system's list, the primary one first.
    const auto screens = QGuiApplication::screens();
    // The identifiers are fixed at construction, so screens attached later are not listed.
    for (qsizetype i = 0; i < screens.size(); ++i) displays.push_back(static_cast<uint32_t>(i));
    dspCount = static_cast<uint32_t>(displays.size());
}

void KVRScreenCapture::capture(int64_t index, Done done) {
    // Without a callback, nothing is grabbed.
    if (!done) return;
    if (!backend_ || index < 0 || index >= static_cast<int64_t>(dspCount)) {
        // A missing back-end or an out-of-range index is reported at once, before capture returns.
        done(std::nullopt);
        return;
    }
    backend_->grabDisplay(static_cast<int>(displays[static_cast<size_t>(index)]),
                          [done = std::move(done)](std::optional<KVRScreenImage> image) {
                              // An empty or unusable grab is reported the same way as a failed
                              // one.
                              if (!image || !image->isUsable()) {
                                  done(std::nullopt);
                                  return;
                              }
                              done(KVRQtScreenBackend::toQImage(*image));
                          });
}
