#pragma once
// One participant's view of a run loop shared by many: posts and timers go to the shared loop, and the
// participant's end (quit) is reported to whoever runs it instead of ending the loop for everyone.
#include <functional>
#include <memory>

#include "platform/KVRRunLoop.h"

class KVRMemberRunLoop : public KVRRunLoop {
public:
    KVRMemberRunLoop(std::shared_ptr<KVRRunLoop> loop, std::function<void(int)> ended)
        : loop_(std::move(loop)), ended_(std::move(ended)) {}

    void post(Task task) override { loop_->post(std::move(task)); }
    TimerId startTimer(std::chrono::milliseconds interval, bool repeating, Task tick) override {
        return loop_->startTimer(interval, repeating, std::move(tick));
    }
    void cancelTimer(TimerId id) override { loop_->cancelTimer(id); }
    bool isMainThread() const override { return loop_->isMainThread(); }
    void quit(int exitCode) override {
        if (ended_) ended_(exitCode);
    }
    void waitFor(KVRCompletion& done) override { loop_->waitFor(done); }

private:
    std::shared_ptr<KVRRunLoop> loop_;
    std::function<void(int)> ended_;
};
