/*
 * Runs the reconnect cycle as a small state machine. connectionLost moves an Idle or Reconnected
 * controller to Waiting, and schedule arms a run-loop timer whose tick calls tryNow. tryNow runs
 * one rejoin and then shows Reconnected, ends, or returns to Waiting with the next attempt. timer_
 * holds at most one timer, and every timer callback checks the shared alive_ flag before it
 * touches the object. leave and stop cut the cycle short; a leave asked for during a try takes
 * effect when that try ends.
 */
#include "conference/KVRReconnectController.h"

#include <algorithm>

#include "app/KVRLog.h"
#include "conference/KVRReconnectBarView.h"

namespace {
// Whole seconds, truncated: 299999 ms logs as 299.
long long seconds(std::chrono::milliseconds ms) { return static_cast<long long>(ms.count() / 1000); }
}  // namespace

KVRReconnectController::KVRReconnectController(KVRRunLoop& runLoop, KVRRejoinOps& ops, Timing timing,
                                               KVRSteadyClock clock)
    : runLoop_(runLoop), ops_(ops), timing_(timing), clock_(clock ? std::move(clock) : kvrSteadyClock()) {}

KVRReconnectController::~KVRReconnectController() {
    *alive_ = false;
    cancelTimer();
}

std::chrono::milliseconds KVRReconnectController::delayBefore(int attempt, const Timing& timing) {
    // A negative first delay counts as 0, and 0 stays 0 for every attempt.
    auto delay = std::max(timing.firstDelay, std::chrono::milliseconds(0));
    // Doubling stops once maxDelay is reached, so a large attempt number cannot overflow. With
    // 1000 and 30000 ms: attempt 1 gives 1000, attempt 2 gives 2000, and attempt 6 doubles to
    // 32000.
    for (int i = 1; i < attempt && delay < timing.maxDelay; ++i) delay *= 2;
    // That 32000 is cut to 30000.
    return std::min(delay, timing.maxDelay);
}

void KVRReconnectController::cancelTimer() {
    if (timer_) runLoop_.cancelTimer(*timer_);
    timer_.reset();
}

void KVRReconnectController::connectionLost() {
    // While waiting or trying the loss is already being handled; after the end nothing is.
    if (state_ == State::Waiting || state_ == State::Trying || state_ == State::Ended) return;
    // A loss while Reconnected cancels the timer that would have hidden the "Reconnected" bar.
    cancelTimer();
    state_ = State::Waiting;
    attempt_ = 1;
    leaveAsked_ = false;
    // Only this line sets lostAt_, so the give-up window counts from the loss and spans every try
    // of the cycle.
    lostAt_ = clock_();
    KVRLog("reconnect : the connection to the lecture server was lost; trying again");
    ops_.suspendRoom();
    if (bar_) bar_->showReconnecting(attempt_);
    schedule();
}

void KVRReconnectController::schedule() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - lostAt_);
    // The last try starts when the time allowed is up, not a whole pause after it.
    const auto remaining = std::max(timing_.giveUpAfter - elapsed, std::chrono::milliseconds(0));
    const auto delay = std::min(delayBefore(attempt_, timing_), remaining);
    KVRLog("reconnect : try %d in %lld ms", attempt_, static_cast<long long>(delay.count()));
    std::weak_ptr<bool> alive = alive_;
    timer_ = runLoop_.startTimer(delay, false, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        // The fired timer is forgotten before tryNow, which may store a new one through schedule.
        timer_.reset();
        tryNow();
    });
}

void KVRReconnectController::tryNow() {
    // Only a Waiting controller tries, so a late tick after leave or stop does nothing.
    if (state_ != State::Waiting) return;
    state_ = State::Trying;
    KVRLog("reconnect : try %d", attempt_);
    std::weak_ptr<bool> alive = alive_;
    // The rejoin runs synchronously and may re-enter this controller through leave or stop, or
    // destroy it. That is why the flag and the state are checked again after it.
    const auto result = ops_.rejoinRoom();
    if (auto a = alive.lock(); !a || !*a) return;
    if (state_ != State::Trying) return;  // stopped while the try ran
    // A leave asked for during the try wins over any result, including Joined.
    if (leaveAsked_) {
        state_ = State::Ended;
        if (bar_) bar_->hideReconnectBar();
        ops_.leaveInsteadOfRejoin();
        return;
    }
    switch (result) {
        case KVRRejoinOps::Result::Joined: {
            state_ = State::Reconnected;
            KVRLog("reconnect : back in the room after %d tries", attempt_);
            if (bar_) bar_->showReconnected();
            // Going back to Idle lets a later loss start a fresh cycle at attempt 1.
            timer_ = runLoop_.startTimer(timing_.reconnectedShown, false, [this, alive] {
                if (auto a = alive.lock(); !a || !*a) return;
                timer_.reset();
                if (state_ != State::Reconnected) return;
                state_ = State::Idle;
                if (bar_) bar_->hideReconnectBar();
            });
            return;
        }
        // The ops have already handled the refusal, so gaveUpRejoin is not called.
        case KVRRejoinOps::Result::Refused:
            state_ = State::Ended;
            KVRLog("reconnect : the server refused try %d; no more tries", attempt_);
            if (bar_) bar_->hideReconnectBar();
            return;
        case KVRRejoinOps::Result::Outage: break;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - lostAt_);
    // The check comes after each failed try. Because schedule clamps the pause, the last try
    // starts at the limit, and this check then ends the cycle.
    if (elapsed >= timing_.giveUpAfter) {
        state_ = State::Ended;
        KVRLog("reconnect : no try worked in %lld s; giving up", seconds(elapsed));
        if (bar_) bar_->hideReconnectBar();
        ops_.gaveUpRejoin();
        return;
    }
    state_ = State::Waiting;
    ++attempt_;
    if (bar_) bar_->showReconnecting(attempt_);
    schedule();
}

void KVRReconnectController::leave() {
    if (state_ == State::Trying) {
        // The try cannot be interrupted; its end takes the user out.
        leaveAsked_ = true;
        return;
    }
    // In Idle, Reconnected or Ended, Leave does nothing.
    if (state_ != State::Waiting) return;
    cancelTimer();
    state_ = State::Ended;
    KVRLog("reconnect : the user leaves instead of waiting");
    if (bar_) bar_->hideReconnectBar();
    ops_.leaveInsteadOfRejoin();
}

void KVRReconnectController::stop() {
    cancelTimer();
    // The bar is hidden only if it may still show, which includes Reconnected. The state becomes
    // Ended in every case, so later losses are ignored.
    if (bar_ && state_ != State::Idle && state_ != State::Ended) bar_->hideReconnectBar();
    state_ = State::Ended;
}
