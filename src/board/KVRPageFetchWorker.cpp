/*
 * Queues fetch jobs under one mutex and lets the single worker thread take them oldest first. The
 * thread runs each fetch outside the lock and posts its answer to the main loop.
 */
#include "board/KVRPageFetchWorker.h"

// The thread is started by the last member, so fetch_, mainLoop_ and the queue exist before run()
// reads them.
KVRPageFetchWorker::KVRPageFetchWorker(Fetch fetch, std::shared_ptr<KVRRunLoop> mainLoop)
    : fetch_(std::move(fetch)), mainLoop_(std::move(mainLoop)), thread_([this] { run(); }) {}

KVRPageFetchWorker::~KVRPageFetchWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // The queued jobs' callbacks are destroyed without being called.
        jobs_.clear();
    }
    wake_.notify_all();
    // Waits for a fetch already under way to finish.
    thread_.join();
}

void KVRPageFetchWorker::fetch(int64_t subRoomNo, std::string fileName, Done done) {
    {
        std::lock_guard lock(mutex_);
        // After shutdown has begun, new jobs are dropped without an answer.
        if (stopping_) return;
        jobs_.push_back({subRoomNo, std::move(fileName), std::move(done)});
    }
    wake_.notify_one();
}

void KVRPageFetchWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping wins over jobs still waiting.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Outside the lock, so callers of fetch() are not held up by a slow download; without a
        // fetch function every answer is empty.
        auto path = fetch_ ? fetch_(job.subRoomNo, job.fileName) : std::nullopt;
        // The answer's owner may be gone by the time the main thread runs it; it guards itself.
        mainLoop_->post([done = std::move(job.done), path = std::move(path)]() mutable {
            if (done) done(std::move(path));
        });
    }
}
