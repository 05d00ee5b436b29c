#pragma once
// Renders whole layers on one background thread, so a zoom change never stalls the main thread. Only the
// newest job counts: a job started while another runs cancels it, and a cancelled job's image is never
// handed back. Results are handed to the main thread through its run loop.
#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/KVRRunLoop.h"

class KVRBoardRenderWorker {
public:
    // Runs on the worker thread; paints until `cancelled` answers true.
    using Render = std::function<QImage(const std::function<bool()>& cancelled)>;
    // Runs on the main thread with the finished image.
    using Done = std::function<void(QImage image)>;

    explicit KVRBoardRenderWorker(std::shared_ptr<KVRRunLoop> mainLoop);
    ~KVRBoardRenderWorker();
    KVRBoardRenderWorker(const KVRBoardRenderWorker&) = delete;
    KVRBoardRenderWorker& operator=(const KVRBoardRenderWorker&) = delete;

    // Main thread. Replaces any job not yet finished; `done` runs only if no newer job or cancel() came
    // before the result reached the main thread.
    void start(Render render, Done done);
    void cancel();

private:
    struct Job {
        uint64_t generation;
        Render render;
        Done done;
    };
    void run();

    std::shared_ptr<KVRRunLoop> mainLoop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    bool stopping_ = false;
    // The newest job's generation; a job whose own is older is cancelled. Shared with posted results,
    // which may run after the worker is gone.
    std::shared_ptr<std::atomic<uint64_t>> latest_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::thread thread_;
};
