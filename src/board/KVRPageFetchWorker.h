#pragma once
// Runs page image fetches on one background thread, in request order, and hands each result back on
// the main thread, so a slow file server never freezes the board. A fetch under way when the worker
// goes finishes within its download limits; queued ones are dropped and never answered.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/KVRRunLoop.h"

class KVRPageFetchWorker {
public:
    // Runs on the worker thread: the local path of the page image, nothing on failure.
    using Fetch = std::function<std::optional<std::string>(int64_t subRoomNo, const std::string& fileName)>;
    // Runs on the main thread.
    using Done = std::function<void(std::optional<std::string> path)>;

    KVRPageFetchWorker(Fetch fetch, std::shared_ptr<KVRRunLoop> mainLoop);
    ~KVRPageFetchWorker();
    KVRPageFetchWorker(const KVRPageFetchWorker&) = delete;
    KVRPageFetchWorker& operator=(const KVRPageFetchWorker&) = delete;

    // Any thread.
    void fetch(int64_t subRoomNo, std::string fileName, Done done);

private:
    struct Job {
        int64_t subRoomNo;
        std::string fileName;
        Done done;
    };
    void run();

    Fetch fetch_;
    std::shared_ptr<KVRRunLoop> mainLoop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};
