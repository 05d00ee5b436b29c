/*
 * Wires a room's dispatcher to two document openers: a file from this computer, checked and handed
 * to the dispatcher to upload, and the document library window. The window sits in a QPointer. It
 * is reused while the same dispatcher asks for it, rebuilt for another dispatcher, and given fresh
 * options from the room's configuration on each call.
 */
#include "tools/ui/KVRDocumentOpeners.h"

#include "app/KVRConfig.h"
#include "app/KVRGlobalData.h"
#include "app/KVRStrings.h"
#include "app/KVRTextSplit.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/KVRAlerts.h"
#include "room/KVRSubroomList.h"
#include "tools/KVRServerContentController.h"
#include "tools/ui/KVRServerContentWindow.h"

namespace {
// Host, port and user come from the room's configuration; without one they stay empty and the port
// is read from "0".
KVRServerContentController::Options libraryOptions(const KVRRoomState& room, bool seminar,
                                                   const std::string& httpBase) {
    KVRServerContentController::Options o;
    const auto& c = room.config;
    if (c) {
        o.host = c->stringValue("SIP").value_or("");
        o.port = kvr::leadingInteger(c->stringValue("FSP").value_or("0"));
        o.userID = c->stringValue("UID").value_or("");
    }
    o.httpBase = httpBase.empty() ? "http://" + o.host : httpBase;
    o.rootFolder =
        KVRServerContentController::defaultRootFolder(seminar, c ? c->stringValue("CIK").value_or("") : std::string());
    // A room without a sub-room list uses sub-room 0.
    const int64_t roomNo = room.rooms ? room.rooms->getSelectedSubRoomNo() : 0;
    // Without a safe private folder nothing is fetched.
    o.localFolder = KVRGlobalData::getDocumentTempFolder(roomNo).value_or(std::string());
    return o;
}
}  // namespace

KVRDocumentOpeners::KVRDocumentOpeners(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRAlerts> alerts,
                                       std::string httpBase, QWidget* window)
    : runLoop_(std::move(runLoop)), alerts_(std::move(alerts)), httpBase_(std::move(httpBase)), window_(window) {}

// When the window is already gone the QPointer is null, and deleting null does nothing.
KVRDocumentOpeners::~KVRDocumentOpeners() { delete library_.data(); }

void KVRDocumentOpeners::attach(const KVRRoomObjects& room) {
    if (!room.dispatcher) return;
    std::weak_ptr<KVRConferenceEventHandler> weak = room.dispatcher;
    // The dispatcher keeps these: they hold it weakly, and of the room only its state, as it does itself.
    room.dispatcher->setContentOpeners([this, weak] { openLocalContent(weak); },
                                       [this, weak, state = room.room] { openServerContent(state, weak); });
}

void KVRDocumentOpeners::openLocalContent(const std::weak_ptr<KVRConferenceEventHandler>& dispatcher) {
    if (!alerts_) return;
    const auto path = alerts_->openFile({"bmp", "png", "jpg", "pdf", "txt"});
    if (!path) return;
    // The dialog's filter does not settle it: a chosen file that fails this check gets a warning
    // and is not uploaded, and a dispatcher that is gone by then gets nothing.
    if (!KVRGlobalData::isSupportedDocumentFile(*path)) {
        alerts_->showAlert(KVRStrings::text("IDS_DOCCONVERT_NOSUPPORT"), {KVRStrings::text("IDS_BTNNAME_OK")},
                           KVRAlerts::Warning);
        return;
    }
    if (auto d = dispatcher.lock()) d->uploadContentFile(*path);
}

void KVRDocumentOpeners::openServerContent(const KVRRoomState& room,
                                           const std::weak_ptr<KVRConferenceEventHandler>& dispatcher) {
    const auto d = dispatcher.lock();
    if (!d) return;
    // Options are built on every call, so a reused window takes the room's current settings
    // through setOptions.
    const auto options = libraryOptions(room, d->isQuilloraSeminarType(), httpBase_);
    // The selection callback keeps the weak dispatcher of the call that built the window, so a
    // window built for another dispatcher is deleted. The QPointer then reads null and a new
    // window is built.
    if (library_ && libraryRoom_ != d.get()) delete library_.data();
    if (!library_) {
        auto controller = KVRServerContentController::make(runLoop_, options);
        library_ = new KVRServerContentWindow(
            controller, alerts_, KVRServerContentWindow::folderNameDialog(),
            [dispatcher](const std::string& path) {
                if (auto d = dispatcher.lock()) d->selectedServerContentFile(path);
            },
            window_.data());
        // Only the address is kept, for the comparison above; it is never dereferenced.
        libraryRoom_ = d.get();
    } else {
        library_->controller()->setOptions(options);
    }
    library_->openServerContent();
}
