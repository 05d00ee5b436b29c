/*
 * Gathers local scroll notifications into one pending run-loop timer whose callback sends the clip
 * origin. receive() applies a remote position under a flag that stops the scroll notifications it
 * causes from being sent back.
 */
#include "board/KVRBoardScrollSync.h"

#include <chrono>

KVRBoardScrollSync::KVRBoardScrollSync(std::shared_ptr<KVRRunLoop> runLoop, Hooks hooks)
    : runLoop_(std::move(runLoop)), hooks_(std::move(hooks)) {}

KVRBoardScrollSync::~KVRBoardScrollSync() {
    // The timer callback captures this, so a queued timer must not fire after destruction.
    if (pending_) runLoop_->cancelTimer(*pending_);
}

void KVRBoardScrollSync::scrolled() {
    if (applyingRemote_ || pending_) return;
    pending_ = runLoop_->startTimer(std::chrono::milliseconds(0), false, [this] {
        pending_.reset();
        sendNow();
    });
}

void KVRBoardScrollSync::sendNow() {
    if (!hooks_.mayControl || !hooks_.mayControl()) return;
    if (hooks_.send && hooks_.clipOrigin) hooks_.send(hooks_.clipOrigin());
}

void KVRBoardScrollSync::receive(KVRPoint topLeft) {
    if (!hooks_.scrollTo) return;
    // The outer value is restored rather than cleared, so a receive nested inside another leaves
    // the flag set until the outer call ends.
    const bool outer = applyingRemote_;
    applyingRemote_ = true;
    hooks_.scrollTo(topLeft);
    applyingRemote_ = outer;
}
