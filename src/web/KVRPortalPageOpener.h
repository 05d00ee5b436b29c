#pragma once
// Opens a learning-portal page: asks the main server for the page's address without waiting for it (the
// request takes its turn in the control client's queue), then, back on the main thread, hands the
// address, the form body and the window title's key to whoever shows it. A missing or malformed reply
// opens nothing (logged). One request at a time; asking again while one is under way is refused.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/KVRControlPacket.h"
#include "platform/KVRRunLoop.h"
#include "web/KVRPortalPage.h"

class KVRPortalPageOpener {
public:
    // Called with the kind's reply or nothing, on any thread.
    using Reply = std::function<void(std::optional<KVRControlPacket>)>;
    // Issues the kind's request to the main server and returns; `reply` follows once it is answered.
    using Request = std::function<void(KVRPortalPage::Kind, Reply reply)>;
    // Main thread: the page to post `body` to, with its window title's key.
    using Open = std::function<void(const std::string& address, const std::string& body, const char* titleKey)>;

    KVRPortalPageOpener(std::shared_ptr<KVRRunLoop> runLoop, Request request, std::string formBody, Open open);
    // Nothing to wait for: a reply that comes later finds the opener gone and is dropped.
    ~KVRPortalPageOpener();
    KVRPortalPageOpener(const KVRPortalPageOpener&) = delete;
    KVRPortalPageOpener& operator=(const KVRPortalPageOpener&) = delete;

    // Main thread. False when `kind` names no page or a request is under way.
    bool show(int64_t kind);
    bool busy() const { return busy_; }

private:
    void answered(KVRPortalPage::Kind kind, const std::optional<KVRControlPacket>& reply);

    std::shared_ptr<KVRRunLoop> runLoop_;
    Request request_;
    std::string formBody_;
    Open open_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool busy_ = false;
};
