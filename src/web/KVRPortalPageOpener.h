#pragma once
// Opens a learning-portal page: asks the main server for the page's address off the main thread (the
// request waits for its reply), then, back on the main thread, hands the address, the form body and the
// window title's key to whoever shows it. A missing or malformed reply opens nothing (logged). One
// request at a time; asking again while one is under way is refused.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "control/KVRControlPacket.h"
#include "platform/KVRRunLoop.h"
#include "web/KVRPortalPage.h"

class KVRPortalPageOpener {
public:
    // The kind's request to the main server; its reply or nothing. Called on a worker thread.
    using Request = std::function<std::optional<KVRControlPacket>(KVRPortalPage::Kind)>;
    // Main thread: the page to post `body` to, with its window title's key.
    using Open = std::function<void(const std::string& address, const std::string& body, const char* titleKey)>;

    KVRPortalPageOpener(std::shared_ptr<KVRRunLoop> runLoop, Request request, std::string formBody, Open open);
    ~KVRPortalPageOpener();
    KVRPortalPageOpener(const KVRPortalPageOpener&) = delete;
    KVRPortalPageOpener& operator=(const KVRPortalPageOpener&) = delete;

    // Main thread. False when `kind` names no page or a request is under way.
    bool show(int64_t kind);
    bool busy() const { return busy_; }

private:
    std::shared_ptr<KVRRunLoop> runLoop_;
    Request request_;
    std::string formBody_;
    Open open_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::thread worker_;
    bool busy_ = false;
};
