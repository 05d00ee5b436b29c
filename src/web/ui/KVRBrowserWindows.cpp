/*
 * Keeps the room's three browser windows: guide, portal and shared page. Each is made on first use
 * through browserIn and reused after. attach builds a portal page opener whose callback loads the
 * portal window with a form POST, and hands the dispatcher a call into it. detach unhooks the
 * dispatcher before that opener is destroyed.
 */
#include "web/ui/KVRBrowserWindows.h"

#include "app/KVRStrings.h"
#include "conference/KVRConferenceEventHandler.h"
#include "control/KVRMainServer.h"
#include "web/KVRPortalPage.h"
#include "web/KVRPortalPageOpener.h"
#include "web/ui/KVRWebBrowserController.h"

namespace {
KVRWebBrowserController* browserIn(QPointer<KVRWebBrowserController>& slot) {
    // QPointer empties itself when the window is deleted, so a closed-and-deleted window is made
    // anew here.
    if (!slot) slot = new KVRWebBrowserController();
    slot->showWindow();
    return slot.data();
}
}  // namespace

KVRBrowserWindows::KVRBrowserWindows(std::shared_ptr<KVRRunLoop> runLoop) : runLoop_(std::move(runLoop)) {}

KVRBrowserWindows::~KVRBrowserWindows() {
    // The opener goes first because its callback uses this object's portal_ slot.
    portalPages_.reset();
    delete guide_.data();
    delete portal_.data();
    delete sharedPage_.data();
}

void KVRBrowserWindows::openSharedPage(const QString& address, const QString& title) {
    browserIn(sharedPage_)->loadPage(address, title);
}

void KVRBrowserWindows::openGuide(const QString& address, const QString& title) {
    browserIn(guide_)->loadPage(address, title);
}

void KVRBrowserWindows::attach(const KVRRoomObjects& room) {
    if (!room.dispatcher) return;
    std::weak_ptr<KVRMainServer> server = room.mainServer;
    // Holds the server weakly: once the server is gone, a portal request yields nothing instead of
    // keeping the server alive.
    auto request = [server](KVRPortalPage::Kind kind) -> std::optional<KVRControlPacket> {
        auto s = server.lock();
        if (!s) return std::nullopt;
        switch (kind) {
            case KVRPortalPage::Kind::LearningStatus: return s->getLLViewUrl();
            case KVRPortalPage::Kind::PollResultLecturer: return s->getLLEnqueteLectureUrl();
            case KVRPortalPage::Kind::PollResultStudent: return s->getLLEnqueteStudentUrl();
        }
        return std::nullopt;
    };
    const std::string body = room.room.config ? KVRPortalPage::formBody(*room.room.config) : std::string();
    portalPages_ = std::make_unique<KVRPortalPageOpener>(
        runLoop_, request, body, [this](const std::string& address, const std::string& form, const char* titleKey) {
            browserIn(portal_)->loadPageWidPostData(QString::fromStdString(address), QByteArray::fromStdString(form),
                                                    QString::fromStdString(KVRStrings::text(titleKey)));
        });
    // The dispatcher gets a raw pointer to the opener, which is why detach clears it before
    // portalPages_ is reset.
    room.dispatcher->setPortalPageOpener([opener = portalPages_.get()](int64_t kind) { opener->show(kind); });
}

void KVRBrowserWindows::detach(const KVRRoomObjects& room) {
    if (room.dispatcher) room.dispatcher->setPortalPageOpener(nullptr);
    portalPages_.reset();
}
