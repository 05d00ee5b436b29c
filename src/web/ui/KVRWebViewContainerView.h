#pragma once
// The shared page itself: an embedded browser filling the view. It tells when a page has loaded and
// where the page scrolled to, and scrolls on request. No context menu, no pop-up windows, no
// downloads: the page is for looking at together. Main thread.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QWebEngineView;
class QWebEngineProfile;

class KVRWebViewContainerView : public QWidget {
    Q_OBJECT
public:
    explicit KVRWebViewContainerView(QWidget* parent = nullptr);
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

    QWebEngineView* webView() const { return webBrowser_; }

signals:
    // A load finished successfully at this address; failed loads are not told.
    void pageLoaded(const QString& address);
    // The page's scroll position in page pixels, on every change.
    void scrolled(int x, int y);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* webBrowser_ = nullptr;
};
