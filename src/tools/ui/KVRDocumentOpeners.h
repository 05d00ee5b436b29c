#pragma once
// The document toolbar's open menu and the shared-document panel's menu: a document from this computer,
// or the document library's window (made on first use, made again for another room).
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "room/KVRRoomObjects.h"

class KVRAlerts;
class KVRConferenceEventHandler;
class KVRRunLoop;
class KVRServerContentWindow;

class KVRDocumentOpeners {
public:
    // `httpBase` is the devices' (empty: the lecture server's address); `window` parents the library.
    KVRDocumentOpeners(std::shared_ptr<KVRRunLoop> runLoop, std::shared_ptr<KVRAlerts> alerts, std::string httpBase,
                       QWidget* window);
    ~KVRDocumentOpeners();
    KVRDocumentOpeners(const KVRDocumentOpeners&) = delete;
    KVRDocumentOpeners& operator=(const KVRDocumentOpeners&) = delete;

    // Hands both openers to the room's dispatcher; they must not outlive this.
    void attach(const KVRRoomObjects& room);
    // A document of this computer, uploaded to the board when the board shows its kind.
    void openLocalContent(const std::weak_ptr<KVRConferenceEventHandler>& dispatcher);
    // The library window for the room: its folders, and a document from them onto the board.
    void openServerContent(const KVRRoomState& room, const std::weak_ptr<KVRConferenceEventHandler>& dispatcher);

private:
    std::shared_ptr<KVRRunLoop> runLoop_;
    std::shared_ptr<KVRAlerts> alerts_;
    const std::string httpBase_;
    QPointer<QWidget> window_;
    QPointer<KVRServerContentWindow> library_;
    const KVRConferenceEventHandler* libraryRoom_ = nullptr;  // the dispatcher the library window serves
};
