#include "platform/qt/KVRQtRunLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

KVRQtRunLoop::KVRQtRunLoop(QObject* parent) : QObject(parent) {}

KVRQtRunLoop::~KVRQtRunLoop() {
    for (auto& [id, entry] : timers_) delete entry.timer;
}

void KVRQtRunLoop::post(Task task) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.emplace_back(std::move(task));
    }
    // One invocation per item; each runs the oldest item, so the order is the queue's.
    QMetaObject::invokeMethod(
        this, [this] { runOne(); }, Qt::QueuedConnection);
}

void KVRQtRunLoop::runOne() {
    if (hold_ > 0) {
        ++owed_;
        return;
    }
    Item item;
    {
        std::lock_guard lock(queueMutex_);
        if (queue_.empty()) return;
        item = std::move(queue_.front());
        queue_.pop_front();
    }
    if (auto* task = std::get_if<Task>(&item)) {
        (*task)();
        return;
    }
    const TimerId id = std::get<TimerId>(item);
    heldTimers_.erase(id);
    runTick(id);
}

KVRRunLoop::TimerId KVRQtRunLoop::startTimer(std::chrono::milliseconds interval, bool repeating, Task tick) {
    TimerId id = nextId_++;
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval);
    timer->setSingleShot(!repeating);
    connect(timer, &QTimer::timeout, this, [this, id] { fire(id); });
    timers_[id] = {timer, repeating, std::move(tick)};
    timer->start();
    return id;
}

void KVRQtRunLoop::fire(TimerId id) {
    if (hold_ == 0) {
        runTick(id);
        return;
    }
    // Like a timer of a busy loop: it fires once when the loop is free again, however long the wait.
    if (!heldTimers_.insert(id).second) return;
    {
        std::lock_guard lock(queueMutex_);
        queue_.emplace_back(id);
    }
    ++owed_;
}

void KVRQtRunLoop::runTick(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;  // cancelled while it waited
    Task tick = it->second.tick;      // the entry may go below; the tick must outlive it
    if (!it->second.repeating) {
        it->second.timer->deleteLater();
        timers_.erase(it);
    }
    tick();
}

void KVRQtRunLoop::cancelTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second.timer->stop();
    it->second.timer->deleteLater();  // the tick may be running this very timer's slot
    timers_.erase(it);
}

bool KVRQtRunLoop::isMainThread() const { return QThread::currentThread() == thread(); }

void KVRQtRunLoop::quit(int exitCode) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void KVRQtRunLoop::waitFor(KVRCompletion& done) {
    auto* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!isMainThread() || !dispatcher) {
        done.wait();
        return;
    }
    ++hold_;
    done.setWake([dispatcher] { dispatcher->wakeUp(); });
    // Painting, the toolkit's timers and other threads' hand-offs go on; keys, clicks and the close button
    // wait in the window system's queue and arrive after this wait, in their order.
    while (!done.isDone())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    done.clearWake();
    release();
}

void KVRQtRunLoop::release() {
    if (--hold_ > 0) return;
    const int owed = owed_;
    owed_ = 0;
    for (int i = 0; i < owed; ++i)
        QMetaObject::invokeMethod(
            this, [this] { runOne(); }, Qt::QueuedConnection);
}
