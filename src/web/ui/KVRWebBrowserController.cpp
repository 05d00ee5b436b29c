/*
 * A stand-alone browser window with its own profile. Every request the page makes goes through a
 * KVRWebRequestGuard built from the given target policy, and every download is cancelled. loadPage
 * and loadPageWidPostData first pass the address through KVRWebAddress::checkShareable, then set
 * the title and load. showWindow places the window once and afterwards only raises it.
 */
#include "web/ui/KVRWebBrowserController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "app/KVRLog.h"
#include "shell/ui/KVRWindowPlacement.h"
#include "web/KVRWebAddress.h"
#include "web/ui/KVRWebRequestGuard.h"

namespace {
bool mayOpen(const QString& address) {
    const auto checked = KVRWebAddress::checkShareable(address.toStdString());
    // The refusal reason is logged, and the caller only sees false.
    if (!checked) KVRLog("browser window: address refused: %s", checked.reason().c_str());
    return checked.has_value();
}
}  // namespace

KVRWebBrowserController::KVRWebBrowserController(KVRWebTargetPolicy policy, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("WebBrowser"));
    setWindowTitle(QStringLiteral("Kelvara"));
    // A profile made with just a parent is off the record, so nothing this window stores outlives
    // it.
    profile_ = new QWebEngineProfile(this);
    guard_ = new KVRWebRequestGuard(std::move(policy), "browser window", this);
    // Installed on the profile, so pages, frames and subresources of every page on this profile
    // pass the guard.
    profile_->setUrlRequestInterceptor(guard_);
    connect(profile_, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* download) {
        KVRLog("browser window: download refused: %s", download->url().toString().toStdString().c_str());
        // Downloads are never allowed from this window; each one is logged and cancelled.
        download->cancel();
    });
    webViewer_ = new QWebEngineView(this);
    webViewer_->setObjectName(QStringLiteral("webViewer"));
    // The page is a child of the view, which is why deleting the view in the destructor removes
    // the page before the profile.
    webViewer_->setPage(new QWebEnginePage(profile_, webViewer_));
}

KVRWebBrowserController::~KVRWebBrowserController() {
    // The page must go before its profile.
    delete webViewer_;
    webViewer_ = nullptr;
}

void KVRWebBrowserController::resizeEvent(QResizeEvent*) { webViewer_->setGeometry(rect()); }

void KVRWebBrowserController::showWindow() {
    // Placed once; after that it stays where the user put it.
    if (!placed_) {
        const QScreen* screen = KVRWindowPlacement::mainScreen(this);
        // Without a screen, a 1024 × 768 area is assumed for the size.
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        KVRWindowPlacement::centreOnMainScreen(this, KVRWindowPlacement::browserSize(available));
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

bool KVRWebBrowserController::loadPage(const QString& address, const QString& title) {
    if (!mayOpen(address)) return false;
    setWindowTitle(title);
    webViewer_->load(QUrl(address));
    return true;
}

bool KVRWebBrowserController::loadPageWidPostData(const QString& address, const QByteArray& postData,
                                                  const QString& title) {
    if (!mayOpen(address)) return false;
    setWindowTitle(title);
    QWebEngineHttpRequest request(QUrl(address), QWebEngineHttpRequest::Post);
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The engine writes Content-Length itself from the body (the same decimal byte count); a request
    // that sets it too is refused before it is sent.
    request.setPostData(postData);
    webViewer_->load(request);
    return true;
}
