#pragma once
// Keeps the user in the lecture through an outage of the lecture server: after the control connection is
// lost it runs the join again with growing pauses (1, 2, 4, ... up to 30 s between tries, for at most five
// minutes), says on the bar what it is doing, and tells an outage (try again) from a final refusal (end).
//
// The join itself is not here: the owner passes a KVRRejoinOps that suspends the room's media, runs one
// try and ends the program its own way. Threads: main thread only; timers on the main run loop, time read
// from an injected steady clock, so tests run the whole schedule on a virtual clock.
#include <chrono>
#include <memory>
#include <optional>

#include "platform/KVRClock.h"
#include "platform/KVRRunLoop.h"

class KVRReconnectBarView;

struct KVRReconnectTiming {
    std::chrono::milliseconds firstDelay{1000};        // before the first try; doubled after each failed one...
    std::chrono::milliseconds maxDelay{30000};         // ...up to this
    std::chrono::milliseconds giveUpAfter{300000};     // no try starts later than this after the loss
    std::chrono::milliseconds reconnectedShown{4000};  // how long "Reconnected" stays on the bar
};

class KVRRejoinOps {
public:
    enum class Result {
        Joined,   // back in the room
        Outage,   // the server could not be reached or went away again: try later
        Refused,  // the server said no (refusal already handled by the ops): stop trying
    };
    virtual ~KVRRejoinOps() = default;
    // The connection is gone: stop sending and playing media; the room's views stay as they are.
    virtual void suspendRoom() = 0;
    // One try of the join with the launch data.
    virtual Result rejoinRoom() = 0;
    // No try worked within the time allowed: end as a lost connection ends.
    virtual void gaveUpRejoin() = 0;
    // The user chose to leave instead of waiting.
    virtual void leaveInsteadOfRejoin() = 0;
};

class KVRReconnectController {
public:
    using Timing = KVRReconnectTiming;
    enum class State { Idle, Waiting, Trying, Reconnected, Ended };

    KVRReconnectController(KVRRunLoop& runLoop, KVRRejoinOps& ops, Timing timing = {},
                           KVRSteadyClock clock = kvrSteadyClock());
    ~KVRReconnectController();
    KVRReconnectController(const KVRReconnectController&) = delete;
    KVRReconnectController& operator=(const KVRReconnectController&) = delete;

    // Not owned; null clears it. The view goes away only after clearing itself.
    void setBarView(KVRReconnectBarView* view) { bar_ = view; }

    // The connection was lost unexpectedly. A loss while a try runs is that try's failure, not a new one.
    void connectionLost();
    // The bar's Leave button: no more tries.
    void leave();
    // The program is closing for another reason: timers stop, the bar goes, nothing more happens.
    void stop();

    State state() const { return state_; }
    // True from the loss until the room is back or the tries ended.
    bool isReconnecting() const { return state_ == State::Waiting || state_ == State::Trying; }
    int attempt() const { return attempt_; }
    // The pause before try `attempt` (1-based): firstDelay doubled per earlier try, at most maxDelay.
    static std::chrono::milliseconds delayBefore(int attempt, const Timing& timing);

private:
    void schedule();
    void tryNow();
    void cancelTimer();

    KVRRunLoop& runLoop_;
    KVRRejoinOps& ops_;
    const Timing timing_;
    const KVRSteadyClock clock_;
    KVRReconnectBarView* bar_ = nullptr;
    State state_ = State::Idle;
    int attempt_ = 0;
    bool leaveAsked_ = false;
    std::chrono::steady_clock::time_point lostAt_{};
    std::optional<KVRRunLoop::TimerId> timer_;
    // Timers check it, so a tick after the controller is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
