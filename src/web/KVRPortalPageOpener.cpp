/*
 * Turns a page number into one asynchronous server request, posts its answer back onto the run
 * loop and there opens the page; busy_ blocks a second request until the answer is handled.
 */
#include "web/KVRPortalPageOpener.h"

#include "app/KVRLog.h"

KVRPortalPageOpener::KVRPortalPageOpener(std::shared_ptr<KVRRunLoop> runLoop, Request request, std::string formBody,
                                         Open open)
    : runLoop_(std::move(runLoop)), request_(std::move(request)), formBody_(std::move(formBody)),
      open_(std::move(open)) {}

KVRPortalPageOpener::~KVRPortalPageOpener() { *alive_ = false; }

bool KVRPortalPageOpener::show(int64_t number) {
    const auto kind = KVRPortalPage::kindFromNumber(number);
    if (!kind) {
        KVRLog("portal page: no page of kind %lld", static_cast<long long>(number));
        return false;
    }
    if (busy_) {
        KVRLog("portal page: a request is under way already");
        return false;
    }
    if (!request_ || !runLoop_) return false;
    busy_ = true;
    // The posted closure checks this weak flag before touching `this`: after destruction the flag
    // is false or gone and the reply is dropped.
    std::weak_ptr<bool> alive = alive_;
    request_(*kind, [this, alive, loop = runLoop_, kind = *kind](std::optional<KVRControlPacket> reply) {
        loop->post([this, alive, kind, reply = std::move(reply)] {
            if (auto a = alive.lock(); a && *a) answered(kind, reply);
        });
    });
    return true;
}

void KVRPortalPageOpener::answered(KVRPortalPage::Kind kind, const std::optional<KVRControlPacket>& reply) {
    // Cleared first so every outcome, including a missing or refused reply, allows the next
    // request.
    busy_ = false;
    if (!reply) {
        KVRLog("portal page: no reply to the request for page %d", static_cast<int>(kind));
        return;
    }
    const auto address = KVRPortalPage::addressFromReply(reply->payloadText());
    if (!address) {
        KVRLog("portal page: reply refused: %s", address.reason().c_str());
        return;
    }
    if (open_) open_(*address, formBody_, KVRPortalPage::titleKey(kind));
}
