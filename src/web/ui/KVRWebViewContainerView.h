#pragma once
// The shared page itself: an embedded browser filling the view. It tells when a page has loaded and
// where the page scrolled to, and scrolls on request. No context menu, no pop-up windows, no
// downloads: the page is for looking at together. Main thread.
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "web/KVRWebScrollRestore.h"
#include "web/KVRWebTargetPolicy.h"

class QWebEngineView;
class QWebEngineProfile;
class KVRWebRequestGuard;

class KVRWebViewContainerView : public QWidget {
    Q_OBJECT
public:
    // Requests the policy refuses are blocked, whoever's page makes them.
    explicit KVRWebViewContainerView(KVRWebTargetPolicy policy, QWidget* parent = nullptr);
    ~KVRWebViewContainerView() override;

    void goURL(const QString& address);
    void goBack();
    void goForward();
    void stopLoading();
    void reload();
    // The page's top-left corner goes to (x, y), in page pixels.
    void scrollTo(int x, int y);
    // The page's title, "" when it has none; answered later on the main thread.
    void pageTitle(std::function<void(const QString&)> done);

    struct Snapshot {
        QString path;
        QString title;  // "Untitled page" when the page has none; no control characters
    };
    // Photographs the whole page (capped in size, cut off below) into a PNG in `folder` (ending with '/')
    // and answers later on the main thread; nothing when no picture was written or one is under way.
    // The view is enlarged to the page for a moment and then restored; its scrolling is not told meanwhile.
    void capturePage(const std::string& folder, std::function<void(std::optional<Snapshot>)> done);
    bool capturing() const { return capturing_; }
    // How long the enlarged page is given to repaint before it is photographed.
    void setCaptureSettle(std::chrono::milliseconds settle) { captureSettle_ = settle; }
    std::chrono::milliseconds captureSettle() const { return captureSettle_; }

    // The embedded browser, started on first use.
    QWebEngineView* webView() { return browser(); }
    const KVRWebRequestGuard* requestGuard() const { return guard_; }

signals:
    // A load finished successfully at this address; failed loads are not told.
    void pageLoaded(const QString& address);
    // The page's scroll position in page pixels, on every change.
    void scrolled(int x, int y);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWebEngineView* browser();
    void photograph(const std::string& folder, const QString& title, QSizeF content,
                    std::function<void(std::optional<Snapshot>)> done);

    QWebEngineProfile* profile_ = nullptr;
    KVRWebRequestGuard* guard_ = nullptr;  // made after the profile, so it goes after it too
    bool capturing_ = false;
    std::chrono::milliseconds captureSettle_{700};
    // Holds back the enlarged page's positions after a photograph until the restored one is reported.
    KVRWebScrollRestore restore_;
    unsigned restoreRound_ = 0;  // an older photograph's deadline leaves a newer wait alone
    static constexpr std::chrono::milliseconds kRestoreWait{2000};
    QWebEngineView* webBrowser_ = nullptr;
};
