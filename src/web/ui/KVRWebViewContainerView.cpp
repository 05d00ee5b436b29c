#include "web/ui/KVRWebViewContainerView.h"

#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <QBuffer>
#include <QDateTime>
#include <QTimer>
#include <cmath>

#include "app/KVRLog.h"
#include "web/KVRWebSnapshot.h"
#include "web/ui/KVRWebRequestGuard.h"

namespace {
// Light compression: a whole page is tens of megapixels, and zlib's default level takes seconds on it
// for little gain over flat page colours.
constexpr int kPngQuality = 80;

// Refuses every request for a new window; navigations in the page itself go ahead.
class KVRSharedWebPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    QWebEnginePage* createWindow(WebWindowType) override {
        KVRLog("Web page asked for a new window; not opened");
        return nullptr;
    }
};
}  // namespace

KVRWebViewContainerView::KVRWebViewContainerView(KVRWebTargetPolicy policy, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("webViewContainerView"));
    guard_ = new KVRWebRequestGuard(std::move(policy), "Shared web page", this);
}

// The engine starts with its first profile, which holds the main thread for a good part of a second:
// made when a page is first shown rather than with the room, so the join and most lectures, which share
// no page, never wait for it.
QWebEngineView* KVRWebViewContainerView::browser() {
    if (webBrowser_) return webBrowser_;
    // Off the record: nothing a shared page leaves behind outlives the room.
    profile_ = new QWebEngineProfile(this);
    profile_->setUrlRequestInterceptor(guard_);
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* download) {
        KVRLog("Web download refused: %s", download->url().toString().toStdString().c_str());
        download->cancel();
    });
    webBrowser_ = new QWebEngineView(this);
    webBrowser_->setPage(new KVRSharedWebPage(profile_, webBrowser_));
    webBrowser_->setContextMenuPolicy(Qt::NoContextMenu);
    connect(webBrowser_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok) emit pageLoaded(webBrowser_->url().toString());
    });
    connect(webBrowser_->page(), &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF& position) {
        if (capturing_) return;  // the photograph's own resize, not the user's scrolling
        // window.scrollTo takes CSS pixels; the position comes scaled by the page's zoom.
        const qreal zoom = webBrowser_->zoomFactor() > 0 ? webBrowser_->zoomFactor() : 1.0;
        const int x = static_cast<int>(position.x() / zoom), y = static_cast<int>(position.y() / zoom);
        if (!restore_.pass(x, y)) return;  // the enlarged page's position, reported late
        emit scrolled(x, y);
    });
    webBrowser_->setGeometry(rect());
    webBrowser_->show();
    return webBrowser_;
}

KVRWebViewContainerView::~KVRWebViewContainerView() {
    // The page must go before its profile.
    delete webBrowser_;
    webBrowser_ = nullptr;
}

void KVRWebViewContainerView::resizeEvent(QResizeEvent*) {
    if (webBrowser_) webBrowser_->setGeometry(rect());
}

void KVRWebViewContainerView::goURL(const QString& address) { browser()->setUrl(QUrl(address)); }
void KVRWebViewContainerView::goBack() { browser()->back(); }
void KVRWebViewContainerView::goForward() { browser()->forward(); }
void KVRWebViewContainerView::stopLoading() { browser()->stop(); }
void KVRWebViewContainerView::reload() { browser()->reload(); }

void KVRWebViewContainerView::scrollTo(int x, int y) {
    browser()->page()->runJavaScript(QStringLiteral("window.scrollTo(%1,%2)").arg(x).arg(y));
}

void KVRWebViewContainerView::pageTitle(std::function<void(const QString&)> done) {
    QPointer<KVRWebViewContainerView> self(this);
    browser()->page()->runJavaScript(QStringLiteral("document.title"), [self, done](const QVariant& result) {
        if (self && done) done(result.toString());
    });
}

void KVRWebViewContainerView::capturePage(const std::string& folder,
                                          std::function<void(std::optional<Snapshot>)> done) {
    if (capturing_) {
        KVRLog("web snapshot: one is under way already");
        if (done) done(std::nullopt);
        return;
    }
    capturing_ = true;
    // The title and the document's size from the page itself: the engine's own idea of the size lags
    // behind until it has painted.
    QPointer<KVRWebViewContainerView> self(this);
    browser()->page()->runJavaScript(
        QStringLiteral("[document.title, document.documentElement.scrollWidth, document.documentElement.scrollHeight]"),
        [self, folder, done](const QVariant& result) {
            if (!self) return;
            const QVariantList answer = result.toList();
            const QString title = answer.value(0).toString();
            const qreal zoom = self->browser()->zoomFactor() > 0 ? self->browser()->zoomFactor() : 1.0;
            const QSizeF content(answer.value(1).toDouble() * zoom, answer.value(2).toDouble() * zoom);
            self->photograph(folder, QString::fromStdString(KVRWebSnapshot::pageTitle(title.toStdString())), content,
                             done);
        });
}

void KVRWebViewContainerView::photograph(const std::string& folder, const QString& title, QSizeF content,
                                         std::function<void(std::optional<Snapshot>)> done) {
    const int viewWidth = browser()->width();
    // The page keeps the width it is laid out at; only its height grows to the whole document.
    const auto size = KVRWebSnapshot::captureSize(viewWidth > 0 ? viewWidth : int(std::ceil(content.width())),
                                                  int(std::ceil(content.height())));
    if (!size) {
        KVRLog("web snapshot: the page is empty");
        capturing_ = false;
        if (done) done(std::nullopt);
        return;
    }
    const QPointF scroll = browser()->page()->scrollPosition();
    browser()->resize(size->width, size->height);
    browser()->update();
    QPointer<KVRWebViewContainerView> self(this);
    // The engine paints the enlarged page on its own time; the main thread goes on meanwhile.
    QTimer::singleShot(captureSettle_, this, [self, folder, title, done, scroll, size = *size] {
        if (!self) return;
        const QImage image = self->browser()->grab().toImage().copy(0, 0, size.width, size.height);
        self->browser()->setGeometry(self->rect());
        const qreal zoom = self->browser()->zoomFactor() > 0 ? self->browser()->zoomFactor() : 1.0;
        const int x = int(scroll.x() / zoom), y = int(scroll.y() / zoom);
        self->restore_.expect(x, y);
        // A page that can no longer reach the old position (it shrank meanwhile) must not silence scrolling.
        QTimer::singleShot(kRestoreWait, self, [self, round = ++self->restoreRound_] {
            if (self && self->restoreRound_ == round) self->restore_.clear();
        });
        self->scrollTo(x, y);
        self->capturing_ = false;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG", kPngQuality)) {
            KVRLog("web snapshot: the page gave no picture");
            if (done) done(std::nullopt);
            return;
        }
        const auto path = KVRWebSnapshot::write(
            folder, QDateTime::currentSecsSinceEpoch(),
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size())));
        if (!path) {
            if (done) done(std::nullopt);
            return;
        }
        KVRLog("web snapshot: %s (%d x %d) \"%s\"", path->c_str(), size.width, size.height,
               title.toStdString().c_str());
        if (done) done(Snapshot{QString::fromStdString(*path), title});
    });
}
