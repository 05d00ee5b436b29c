#include "web/ui/KVRBrowserWindows.h"

#include "app/KVRStrings.h"
#include "conference/KVRConferenceEventHandler.h"
#include "control/KVRMainServer.h"
#include "web/KVRPortalPage.h"
#include "web/KVRPortalPageOpener.h"
#include "web/ui/KVRWebBrowserController.h"

KVRBrowserWindows::KVRBrowserWindows(std::shared_ptr<KVRRunLoop> runLoop, std::function<KVRWebTargetPolicy()> targets)
    : runLoop_(std::move(runLoop)), targets_(std::move(targets)) {}

KVRWebBrowserController* KVRBrowserWindows::browserIn(QPointer<KVRWebBrowserController>& slot) {
    if (!slot) slot = new KVRWebBrowserController(targets_ ? targets_() : KVRWebTargetPolicy());
    return slot.data();
}

// The window shows only with a page that loads: a refused address leaves no empty window behind.
template <typename Load>
void KVRBrowserWindows::showIn(QPointer<KVRWebBrowserController>& slot, Load load) {
    KVRWebBrowserController* browser = browserIn(slot);
    if (load(*browser)) browser->showWindow();
}

KVRBrowserWindows::~KVRBrowserWindows() {
    portalPages_.reset();
    delete guide_.data();
    delete portal_.data();
    delete sharedPage_.data();
}

void KVRBrowserWindows::openSharedPage(const QString& address, const QString& title) {
    showIn(sharedPage_, [&](KVRWebBrowserController& b) { return b.loadPage(address, title); });
}

void KVRBrowserWindows::openGuide(const QString& address, const QString& title) {
    showIn(guide_, [&](KVRWebBrowserController& b) { return b.loadPage(address, title); });
}

void KVRBrowserWindows::attach(const KVRRoomObjects& room) {
    if (!room.dispatcher) return;
    std::weak_ptr<KVRMainServer> server = room.mainServer;
    // Asked through the control client's queue without a wait; the reply comes back on the main thread.
    auto request = [server](KVRPortalPage::Kind kind, KVRPortalPageOpener::Reply reply) {
        auto s = server.lock();
        if (!s) {
            reply(std::nullopt);
            return;
        }
        switch (kind) {
            case KVRPortalPage::Kind::LearningStatus: s->getLLViewUrl(std::move(reply)); return;
            case KVRPortalPage::Kind::PollResultLecturer: s->getLLEnqueteLectureUrl(std::move(reply)); return;
            case KVRPortalPage::Kind::PollResultStudent: s->getLLEnqueteStudentUrl(std::move(reply)); return;
        }
        reply(std::nullopt);
    };
    const std::string body = room.room.config ? KVRPortalPage::formBody(*room.room.config) : std::string();
    portalPages_ = std::make_unique<KVRPortalPageOpener>(
        runLoop_, request, body, [this](const std::string& address, const std::string& form, const char* titleKey) {
            showIn(portal_, [&](KVRWebBrowserController& b) {
                return b.loadPageWidPostData(QString::fromStdString(address), QByteArray::fromStdString(form),
                                             QString::fromStdString(KVRStrings::text(titleKey)));
            });
        });
    room.dispatcher->setPortalPageOpener([opener = portalPages_.get()](int64_t kind) { opener->show(kind); });
}

void KVRBrowserWindows::detach(const KVRRoomObjects& room) {
    if (room.dispatcher) room.dispatcher->setPortalPageOpener(nullptr);
    portalPages_.reset();
}
