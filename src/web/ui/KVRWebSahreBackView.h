#pragma once
// The shared web area: its bar on top, the page below. The room's owner browses and every other
// participant follows: loaded pages are announced through the main server, scroll positions go over
// the relay. Registered with the dispatcher for received addresses and positions. Main thread, except
// scrollToByRemote, which only queues.
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"
#include "room/KVRRoomPanelView.h"
#include "room/KVRWebShareViewDelegate.h"
#include "shell/ui/KVRBasicView.h"
#include "web/KVRWebTargetPolicy.h"

class KVRRunLoop;
class KVRWebShareController;
class KVRWebShareToolbarView;
class KVRWebViewContainerView;

class KVRWebSahreBackView : public KVRBasicView, public KVRWebShareViewDelegate, public KVRRoomPanelView {
    Q_OBJECT
public:
    // Page photographs are written into `snapshotFolder` (the private temporary folder, ending with '/');
    // the shared page reaches only what `targets` lets it.
    KVRWebSahreBackView(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> runLoop, KVRWebTargetPolicy targets,
                        std::string snapshotFolder = {}, QWidget* parent = nullptr);
    ~KVRWebSahreBackView() override;

    // Opens the room's shared page, if any, and starts replaying received positions.
    bool startConference();
    void stopConference() {}
    void buttonClick(int tag);
    // The owner's "put this page on the board": photographs the page and hands it to the board's upload.
    void shareCurrentPage();
    // The pop-up button: the current page goes to a browser window of its own, with its title.
    using BrowserOpener = std::function<void(const QString& address, const QString& title)>;
    void setBrowserOpener(BrowserOpener opener) { browserOpener_ = std::move(opener); }
    void openInBrowser();

    // KVRWebShareViewDelegate.
    void goURL(const std::string& url) override;
    void changedPermission() override;
    void scrollToByRemote(int32_t x, int32_t y) override;

    Kind panelKind() const override { return Kind::WebShare; }

    KVRWebShareToolbarView* webShareToolbarView() const { return toolbar_; }
    KVRWebViewContainerView* webViewContainerView() const { return container_; }
    const KVRWebShareController& controller() const { return *controller_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool permission() const;

    KVRRoomObjects room_;
    // The photograph's end comes on a toolkit timer; its upload takes its turn on the run loop, so it
    // never starts inside a handler that waits for a reply.
    std::shared_ptr<KVRRunLoop> runLoop_;
    std::string snapshotFolder_;
    KVRWebShareToolbarView* toolbar_ = nullptr;
    KVRWebViewContainerView* container_ = nullptr;
    std::unique_ptr<KVRWebShareController> controller_;
    BrowserOpener browserOpener_;
    KVRDelegateRegistration registration_;
};
