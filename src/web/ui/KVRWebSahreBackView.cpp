/*
 * The shared web panel. It places the toolbar above the page container and routes their signals
 * into a KVRWebShareController. The controller acts back through two sets of callbacks: Calls to
 * announce addresses over the main server and send scroll positions to the draw object manager,
 * and Page to load, show and scroll the page. The server and draw manager are held weakly, so an
 * announcement or scroll after they are gone does nothing. Page photographs and pop-up titles
 * arrive asynchronously, and their callbacks check a QPointer before touching the view.
 */
#include "web/ui/KVRWebSahreBackView.h"

#include <QPointer>
#include <QWebEngineView>

#include "app/KVRLog.h"
#include "board/KVRBoardShareFileManager.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "conference/KVRConferenceEventHandler.h"
#include "control/KVRMainServer.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "web/KVRWebShareController.h"
#include "web/KVRWebSnapshot.h"
#include "web/ui/KVRWebShareToolbarView.h"
#include "web/ui/KVRWebViewContainerView.h"

namespace {
// The control channel's doc message that announces a page.
constexpr int kDocTypeWebAddress = 22;
}  // namespace

KVRWebSahreBackView::KVRWebSahreBackView(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> runLoop,
                                         KVRWebTargetPolicy targets, std::string snapshotFolder, QWidget* parent)
    : KVRBasicView(parent), room_(room), runLoop_(runLoop), snapshotFolder_(std::move(snapshotFolder)) {
    setObjectName(QStringLiteral("webSahreBackView"));
    setBackground(QColor(0, 0, 255));
    toolbar_ = new KVRWebShareToolbarView([this] { return permission(); }, this);
    container_ = new KVRWebViewContainerView(std::move(targets), this);

    std::weak_ptr<KVRMainServer> server = room_.mainServer;
    std::weak_ptr<KVRDrawObjectManager> drawings = room_.drawObjectManager;
    KVRWebShareController::Calls calls;
    calls.permission = [this] { return permission(); };
    calls.announce = [server](const std::string& address) {
        auto s = server.lock();
        // False when the server is gone or the send fails; the controller decides what follows.
        return s && s->sendDocPacket(kDocTypeWebAddress, address);
    };
    calls.sendScroll = [drawings](int x, int y) {
        if (auto d = drawings.lock()) d->putHTMLScrollData(DrawModeWebScroll, KVRPoint{double(x), double(y)});
    };
    KVRWebShareController::Page page;
    page.open = [this](const std::string& address) { container_->goURL(QString::fromStdString(address)); };
    page.showURL = [this](const std::string& address) { toolbar_->showURL(QString::fromStdString(address)); };
    page.scrollTo = [this](int x, int y) { container_->scrollTo(x, y); };
    // The controller is made only after the toolbar and container exist, since the Page callbacks
    // use them.
    controller_ = std::make_unique<KVRWebShareController>(std::move(runLoop), std::move(calls), std::move(page));

    connect(toolbar_, &KVRWebShareToolbarView::buttonClicked, this, &KVRWebSahreBackView::buttonClick);
    connect(toolbar_, &KVRWebShareToolbarView::addressEntered, this,
            [this](const QString& text) { controller_->sendInputUrl(text.toStdString()); });
    connect(container_, &KVRWebViewContainerView::pageLoaded, this,
            [this](const QString& address) { controller_->pageLoaded(address.toStdString()); });
    connect(container_, &KVRWebViewContainerView::scrolled, this,
            [this](int x, int y) { controller_->pageScrolled(x, y); });
    // registration_ is declared last, so it is destroyed before the controller and the child
    // views.
    if (room_.dispatcher)
        registration_ = room_.dispatcher->hold(&KVRConferenceEventHandler::setDelegateWebSahreBackView, this);
}

KVRWebSahreBackView::~KVRWebSahreBackView() {}

bool KVRWebSahreBackView::permission() const {
    return room_.room.state && room_.room.state->isClassWebSharePermission();
}

bool KVRWebSahreBackView::startConference() {
    std::string shared;
    // An empty address means there is no shared page, and the controller starts with nothing
    // loaded.
    if (room_.boardShareFileManager) shared = room_.boardShareFileManager->getSharedWebURL().value_or(std::string());
    controller_->startConference(shared);
    toolbar_->setControlStatus();
    return true;
}

void KVRWebSahreBackView::resizeEvent(QResizeEvent*) {
    toolbar_->setGeometry(0, 0, width(), KVRWebShareToolbarView::kHeight);
    // Clamped at zero so a panel shorter than the toolbar gives the page no negative height.
    container_->setGeometry(0, KVRWebShareToolbarView::kHeight, width(),
                            std::max(0, height() - KVRWebShareToolbarView::kHeight));
}

void KVRWebSahreBackView::buttonClick(int tag) {
    // Go never arrives here: the toolbar turns it into addressEntered.
    switch (tag) {
        case KVRWebShareToolbarView::Back: container_->goBack(); break;
        case KVRWebShareToolbarView::Forward: container_->goForward(); break;
        case KVRWebShareToolbarView::Stop: container_->stopLoading(); break;
        case KVRWebShareToolbarView::Reload: container_->reload(); break;
        case KVRWebShareToolbarView::Share: shareCurrentPage(); break;
        case KVRWebShareToolbarView::Popup: openInBrowser(); break;
        default: break;
    }
}

void KVRWebSahreBackView::openInBrowser() {
    const QString address = container_->webView()->url().toString();
    if (!browserOpener_ || address.isEmpty()) {
        KVRLog("web share: no page to open in a browser window");
        return;
    }
    QPointer<KVRWebSahreBackView> self(this);
    // The title arrives later. The QPointer stops the callback if the panel was destroyed
    // meanwhile, and the title is cleaned as a board title would be.
    container_->pageTitle([self, address](const QString& title) {
        if (self && self->browserOpener_)
            self->browserOpener_(address, QString::fromStdString(KVRWebSnapshot::pageTitle(title.toStdString())));
    });
}

void KVRWebSahreBackView::goURL(const std::string& url) { controller_->goURL(url); }

void KVRWebSahreBackView::changedPermission() { toolbar_->setControlStatus(); }

void KVRWebSahreBackView::scrollToByRemote(int32_t x, int32_t y) { controller_->scrollToByRemote(x, y); }

void KVRWebSahreBackView::shareCurrentPage() {
    // Checked before the photograph is taken, and again before the upload.
    if (!permission()) return;
    QPointer<KVRWebSahreBackView> self(this);
    container_->capturePage(snapshotFolder_, [self](std::optional<KVRWebViewContainerView::Snapshot> shot) {
        if (!shot || !self) return;  // a failure is logged where it happened
        auto share = [self, shot = *shot] {
            // The permission may have gone while the page was photographed.
            if (!self || !self->permission()) return;
            if (const auto& d = self->room_.dispatcher)
                d->shareWebPageContent(shot.title.toStdString(), shot.path.toStdString());
        };
        // Without a run loop, the upload starts directly in the capture callback.
        if (self->runLoop_)
            self->runLoop_->post(share);
        else
            share();
    });
}
