#pragma once
// The room's browser windows: the status bar's guide, the portal's pages (learning status, poll
// results) and the shared page's pop-up, each made on first use and kept for the next page.
#include <QPointer>
#include <QString>
#include <memory>

#include "room/KVRRoomObjects.h"

class KVRPortalPageOpener;
class KVRRunLoop;
class KVRWebBrowserController;

class KVRBrowserWindows {
public:
    explicit KVRBrowserWindows(std::shared_ptr<KVRRunLoop> runLoop);
    ~KVRBrowserWindows();
    KVRBrowserWindows(const KVRBrowserWindows&) = delete;
    KVRBrowserWindows& operator=(const KVRBrowserWindows&) = delete;

    // The shared page's pop-up button.
    void openSharedPage(const QString& address, const QString& title);
    // The status bar's guide button, here rather than in the desktop's browser.
    void openGuide(const QString& address, const QString& title);
    // Once the room has started, the dispatcher's portal pages open here.
    void attach(const KVRRoomObjects& room);
    // The dispatcher stops opening portal pages; the windows stay until this goes.
    void detach(const KVRRoomObjects& room);

private:
    std::shared_ptr<KVRRunLoop> runLoop_;
    QPointer<KVRWebBrowserController> guide_;
    QPointer<KVRWebBrowserController> portal_;
    QPointer<KVRWebBrowserController> sharedPage_;
    std::unique_ptr<KVRPortalPageOpener> portalPages_;
};
