#pragma once
// One photograph of the screen through the desktop portal (org.freedesktop.portal.Screenshot over D-Bus),
// the way a Wayland session lets a program see the display: Screenshot is called without the
// interactive dialog, the Request's Response names a file, the picture is loaded and the file removed.
// The main thread never waits on the bus; a portal that stays silent is given up after the time-out.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class KVRPortalScreenshot : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<QImage>)>;
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};
    // Larger pictures are refused rather than allocated: no display is this big.
    static constexpr int kMaximumSide = 32768;
    static constexpr qint64 kMaximumPixels = 256ll * 1024 * 1024 / 4;

    KVRPortalScreenshot(QDBusConnection bus, std::chrono::milliseconds timeout = kDefaultTimeout,
                        QObject* parent = nullptr);
    ~KVRPortalScreenshot() override;

    // Asks for one photograph; `done` is called once on this thread (never after this is destroyed). A
    // request while one is under way is answered with nothing at once.
    void take(Done done);
    bool isBusy() const { return static_cast<bool>(done_); }
    QString lastError() const { return lastError_; }

private slots:
    void onResponse(const QDBusMessage& message);

private:
    QString requestPath(const QString& token) const;
    void finish(std::optional<QImage> image, const QString& why = {});
    std::optional<QImage> load(const QVariant& uri);

    QDBusConnection bus_;
    QTimer timeout_;
    Done done_;
    QString pendingRequest_;
    QString lastError_;
    int serial_ = 0;
};
