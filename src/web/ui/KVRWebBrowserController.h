#pragma once
// The browser window: a window of its own, most of the screen, for the learning portal's pages and
// the guide. It shares nothing with the room. Only http(s) addresses are loaded: they come from launch
// parameters and server replies. Main thread.
#include <QByteArray>
#include <QString>
#include <QWidget>

#include "web/KVRWebTargetPolicy.h"

class QWebEngineProfile;
class QWebEngineView;
class KVRWebRequestGuard;

class KVRWebBrowserController : public QWidget {
    Q_OBJECT
public:
    // Requests the policy refuses are blocked, as in the shared page.
    explicit KVRWebBrowserController(KVRWebTargetPolicy policy, QWidget* parent = nullptr);
    ~KVRWebBrowserController() override;

    // A plain GET of `address`; false (logged) when the address may not be opened.
    bool loadPage(const QString& address, const QString& title);
    // A form POST of `postData` to `address`, as a form with its length.
    bool loadPageWidPostData(const QString& address, const QByteArray& postData, const QString& title);
    // Brings the window to the front; the first time centred on the main window's screen.
    void showWindow();

    QWebEngineView* webViewer() const { return webViewer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWebEngineProfile* profile_ = nullptr;
    KVRWebRequestGuard* guard_ = nullptr;  // made after the profile, so it goes after it too
    QWebEngineView* webViewer_ = nullptr;
    bool placed_ = false;
};
