/*
 * Runs renders on one background thread, holding at most one waiting job. Each start or cancel
 * bumps a shared generation counter. A render in progress can poll that counter to stop early, and
 * a result is delivered on the main loop only if its generation is still the latest. Because the
 * counter is shared, a result already posted can still check it after the worker is gone.
 */
#include "board/KVRBoardRenderWorker.h"

KVRBoardRenderWorker::KVRBoardRenderWorker(std::shared_ptr<KVRRunLoop> mainLoop)
    : mainLoop_(std::move(mainLoop)), thread_([this] { run(); }) {}

KVRBoardRenderWorker::~KVRBoardRenderWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    // Makes a running render see itself cancelled, so the join does not wait for a whole render.
    ++*latest_;
    wake_.notify_all();
    thread_.join();
}

void KVRBoardRenderWorker::start(Render render, Done done) {
    // The new generation supersedes any render in progress and replaces any job still waiting.
    const uint64_t generation = ++*latest_;
    {
        std::lock_guard lock(mutex_);
        pending_ = Job{generation, std::move(render), std::move(done)};
    }
    wake_.notify_one();
}

void KVRBoardRenderWorker::cancel() {
    // A running job is not interrupted; the bumped generation makes it drop its result.
    ++*latest_;
    std::lock_guard lock(mutex_);
    pending_.reset();
}

void KVRBoardRenderWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_; });
            if (stopping_) return;
            job = std::move(*pending_);
            pending_.reset();
        }
        // A copy of the counter keeps it alive inside the posted closure after the worker is
        // destroyed.
        auto latest = latest_;
        const uint64_t generation = job.generation;
        const auto cancelled = [&latest, generation] { return latest->load() != generation; };
        QImage image = job.render(cancelled);
        // A superseded result is dropped without being posted.
        if (cancelled()) continue;
        mainLoop_->post([latest, generation, done = std::move(job.done), image = std::move(image)]() mutable {
            // A newer zoom or a cancel may have come while the result was on its way.
            if (latest->load() == generation && done) done(std::move(image));
        });
    }
}
