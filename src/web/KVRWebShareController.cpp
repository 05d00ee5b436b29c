/*
 * Routes web sharing through the checks of KVRWebAddress. Outgoing loads and announcements pass
 * those checks, and scroll positions go out only while permission holds. Received positions go
 * through a KVRWebScrollQueue that calls the page's scrollTo.
 */
#include "web/KVRWebShareController.h"

#include "app/KVRLog.h"
#include "web/KVRWebAddress.h"

KVRWebShareController::KVRWebShareController(std::shared_ptr<KVRRunLoop> runLoop, Calls calls, Page page)
    : calls_(std::move(calls)), page_(std::move(page)),
      queue_(std::move(runLoop), [this](KVRWebScrollQueue::Position p) {
          if (page_.scrollTo) page_.scrollTo(p.x, p.y);
      }) {}

void KVRWebShareController::startConference(const std::string& sharedAddress) {
    if (!sharedAddress.empty()) goURL(sharedAddress);
    queue_.start();
}

bool KVRWebShareController::goURL(const std::string& address) {
    auto checked = KVRWebAddress::checkShareable(address);
    if (!checked) {
        KVRLog("Web page not opened: %s", checked.reason().c_str());
        return false;
    }
    if (page_.open) page_.open(*checked);
    return true;
}

bool KVRWebShareController::sendInputUrl(const std::string& text) {
    const auto address = KVRWebAddress::normalizeTyped(text);
    return address && goURL(*address);
}

void KVRWebShareController::pageLoaded(const std::string& address) {
    // A reload, or the page the owner just announced coming back, is not news.
    if (address == lastSendUrl_) return;
    // An in-page jump keeps the document; the followers' scroll positions already track it.
    if (!lastSendUrl_.empty() && KVRWebAddress::sameDocument(address, lastSendUrl_)) return;
    // Recorded and shown for everyone before the permission check; only the owner announces.
    lastSendUrl_ = address;
    if (page_.showURL) page_.showURL(address);
    if (!hasPermission()) return;
    auto checked = KVRWebAddress::checkShareable(address);
    if (!checked) {
        KVRLog("Web page not announced: %s", checked.reason().c_str());
        return;
    }
    if (calls_.announce && !calls_.announce(address)) KVRLog("Web page announcement failed");
}

void KVRWebShareController::pageScrolled(int x, int y) {
    if (hasPermission() && calls_.sendScroll) calls_.sendScroll(x, y);
}

void KVRWebShareController::scrollToByRemote(int x, int y) { queue_.push({x, y}); }
