/*
 * Implements the room's notice delegate and keeps one private message window per user.
 * normalMessage puts each notice into one of five fixed slots stacked from the bottom right of a
 * screen area, using the lowest free slot or hiding the oldest to make room. Each notice reports
 * back through noticeMessageViewClosed, which frees its slot and defers its deletion. shownAt_ and
 * shownCounter_ order the slots by appearance. receivedMessage and sendMessage both go through
 * windowFor, which creates a user's window on first use and brings it forward.
 */
#include "tools/ui/KVRNoticeMessageViewManager.h"

#include <QScreen>

#include "shell/ui/KVRWindowPlacement.h"

KVRNoticeMessageViewManager::KVRNoticeMessageViewManager(std::shared_ptr<KVRRunLoop> runLoop,
                                                         std::shared_ptr<KVRPrivateMessage> sender,
                                                         KVRMessageSendController::AliasLookup alias, bool boardWording,
                                                         ScreenArea screen)
    : runLoop_(std::move(runLoop)), sender_(std::move(sender)), alias_(std::move(alias)), boardWording_(boardWording),
      screen_(std::move(screen)) {
    // Without a given area, the main screen's available geometry is read each time a position is
    // needed, with a fixed fallback when no screen is found.
    if (!screen_)
        screen_ = [] {
            const QScreen* s = KVRWindowPlacement::mainScreen();
            return s ? s->availableGeometry() : QRect(0, 0, 1280, 800);
        };
}

KVRNoticeMessageViewManager::~KVRNoticeMessageViewManager() {
    // A notice's destructor only cancels its timer, so deleting open notices here brings no closed
    // callback back into this manager.
    for (auto*& n : slots_) {
        delete n;
        n = nullptr;
    }
    // A window already destroyed elsewhere leaves its QPointer null, and deleting null does
    // nothing.
    for (auto& [user, window] : arrMessageWindowList) delete window.data();
}

QPoint KVRNoticeMessageViewManager::getNextPos(size_t slot) const {
    const QRect area = screen_();
    using N = KVRNoticeMessageViewController;
    // QRect::right() is left + width - 1, so the notice's right edge meets the area's: for an area
    // 0..1279 wide, x = 1280 - 300 = 980.
    const int x = area.right() + 1 - N::kWidth;
    // Upward from the bottom; a short screen keeps the notice on it rather than above its top.
    const int y = std::max(area.top(), area.bottom() + 1 - static_cast<int>(slot + 1) * N::kHeight);
    return {x, y};
}

void KVRNoticeMessageViewManager::normalMessage(KVRNoticeType type, const std::string& userID) {
    // The user id stands in when there is no lookup, when the lookup has no answer, or when it
    // answers with an empty name.
    std::string alias = alias_ ? alias_(userID).value_or(userID) : userID;
    if (alias.empty()) alias = userID;
    size_t slot = kMaxNotices;
    // The loop stops at the first null slot, so the lowest free place is taken.
    for (size_t i = 0; i < kMaxNotices && slot == kMaxNotices; ++i)
        if (!slots_[i]) slot = i;
    if (slot == kMaxNotices) {
        // Every slot is full here, so every shownAt_ is nonzero and the smallest counter marks the
        // oldest notice.
        slot = static_cast<size_t>(std::min_element(shownAt_.begin(), shownAt_.end()) - shownAt_.begin());
        slots_[slot]->hideMessage();  // frees the slot through noticeMessageViewClosed
    }
    auto* notice = new KVRNoticeMessageViewController(
        runLoop_, [this](KVRNoticeMessageViewController* n) { noticeMessageViewClosed(n); });
    slots_[slot] = notice;
    // shownCounter_ only grows, so the new notice counts as the newest of all those shown.
    shownAt_[slot] = ++shownCounter_;
    ++_messgaeViewCount;
    notice->normalMessage(type, userID, alias, boardWording_);
    notice->move(getNextPos(slot));
    notice->show();
    notice->raise();
}

void KVRNoticeMessageViewManager::noticeMessageViewClosed(KVRNoticeMessageViewController* notice) {
    for (size_t i = 0; i < kMaxNotices; ++i) {
        if (slots_[i] != notice) continue;
        slots_[i] = nullptr;
        shownAt_[i] = 0;
        // Clamped so the count cannot go below zero.
        _messgaeViewCount = std::max<int64_t>(0, _messgaeViewCount - 1);
        // Not from inside its own click or timer.
        notice->deleteLater();
        return;
    }
}

KVRMessageSendController* KVRNoticeMessageViewManager::messageWindow(const std::string& userID) const {
    auto it = arrMessageWindowList.find(userID);
    // Only looks up; unlike windowFor, it never creates a window.
    return it == arrMessageWindowList.end() ? nullptr : it->second.data();
}

KVRMessageSendController* KVRNoticeMessageViewManager::windowFor(const std::string& userID) {
    // operator[] inserts a null QPointer for a new user, and a destroyed window also reads as
    // null, so both cases get a fresh window.
    auto& window = arrMessageWindowList[userID];
    if (!window) window = new KVRMessageSendController(sender_, alias_);
    window->show();
    window->raise();
    window->activateWindow();
    return window.data();
}

void KVRNoticeMessageViewManager::receivedMessage(const std::string& senderID, const std::string& message) {
    // An empty id is ignored, so no window is ever kept under an empty key.
    if (senderID.empty()) return;
    windowFor(senderID)->putMessage(senderID, message);
}

void KVRNoticeMessageViewManager::sendMessage(const std::string& userID) {
    if (userID.empty()) return;
    windowFor(userID)->sendMessage(userID);
}
