#include "web/ui/KVRWebViewContainerView.h"

#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "app/KVRLog.h"

namespace {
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

KVRWebViewContainerView::KVRWebViewContainerView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("webViewContainerView"));
    // Off the record: nothing a shared page leaves behind outlives the room.
    profile_ = new QWebEngineProfile(this);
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
        // window.scrollTo takes CSS pixels; the position comes scaled by the page's zoom.
        const qreal zoom = webBrowser_->zoomFactor() > 0 ? webBrowser_->zoomFactor() : 1.0;
        emit scrolled(static_cast<int>(position.x() / zoom), static_cast<int>(position.y() / zoom));
    });
}

KVRWebViewContainerView::~KVRWebViewContainerView() {
    // The page must go before its profile.
    delete webBrowser_;
    webBrowser_ = nullptr;
}

void KVRWebViewContainerView::resizeEvent(QResizeEvent*) { webBrowser_->setGeometry(rect()); }

void KVRWebViewContainerView::goURL(const QString& address) { webBrowser_->setUrl(QUrl(address)); }
void KVRWebViewContainerView::goBack() { webBrowser_->back(); }
void KVRWebViewContainerView::goForward() { webBrowser_->forward(); }
void KVRWebViewContainerView::stopLoading() { webBrowser_->stop(); }
void KVRWebViewContainerView::reload() { webBrowser_->reload(); }

void KVRWebViewContainerView::scrollTo(int x, int y) {
    webBrowser_->page()->runJavaScript(QStringLiteral("window.scrollTo(%1,%2)").arg(x).arg(y));
}

void KVRWebViewContainerView::pageTitle(std::function<void(const QString&)> done) {
    QPointer<KVRWebViewContainerView> self(this);
    webBrowser_->page()->runJavaScript(QStringLiteral("document.title"), [self, done](const QVariant& result) {
        if (self && done) done(result.toString());
    });
}
