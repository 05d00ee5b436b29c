#pragma once
// The run loop of the application: the Qt event loop of the GUI thread.
//
// Posts run in posting order from one queue of ours, and timers fire through it, so that a wait on the
// main thread (waitFor: a control request's reply, a connect) can hold them: the window keeps painting
// and the toolkit's own timers run, but no task or timer of ours (the dispatcher's tick, its follow-ups,
// the watches) starts inside the handler that waits. What was held runs after the wait, in the order it
// came.
#include <QObject>
#include <QTimer>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <variant>

#include "platform/KVRRunLoop.h"

class KVRQtRunLoop : public QObject, public KVRRunLoop {
    Q_OBJECT
public:
    explicit KVRQtRunLoop(QObject* parent = nullptr);
    ~KVRQtRunLoop() override;

    void post(Task task) override;
    TimerId startTimer(std::chrono::milliseconds interval, bool repeating, Task tick) override;
    void cancelTimer(TimerId id) override;
    bool isMainThread() const override;
    void quit(int exitCode) override;
    void waitFor(KVRCompletion& done) override;

    // Main thread: a wait is under way (posts and timers are held).
    bool isHolding() const { return hold_ > 0; }

private:
    struct TimerEntry {
        QTimer* timer;
        bool repeating;
        Task tick;
    };
    // A posted task, or a timer that fired while held.
    using Item = std::variant<Task, TimerId>;

    void runOne();
    void fire(TimerId id);
    void runTick(TimerId id);
    void release();

    std::map<TimerId, TimerEntry> timers_;
    TimerId nextId_ = 1;

    std::mutex queueMutex_;
    std::deque<Item> queue_;        // each item has one invocation pending or owed
    int owed_ = 0;                  // invocations that found the loop held (main thread only)
    int hold_ = 0;                  // nesting depth of waitFor (main thread only)
    std::set<TimerId> heldTimers_;  // a held timer is queued once, however often it fires
};
