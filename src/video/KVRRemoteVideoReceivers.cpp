/*
 * Keeps one Remote per sending user, each with its own queue, mutex and decoding thread.
 * receivedVideoPayload runs on the receive thread. It creates the Remote and starts its thread on
 * the user's first payload, then only copies each payload into that user's queue. decodeLoop pops
 * payloads one at a time, decodes them outside the lock, and then refreshes the stats under it.
 * stop sets every Remote to closing and joins the threads once each queue is drained. When stats
 * takes both locks it takes mutex_ before a Remote's mutex, and no shown method takes them in the
 * opposite order.
 */
#include "video/KVRRemoteVideoReceivers.h"

#include "app/KVRFileNamePart.h"
#include "app/KVRLog.h"
#include "video/KVRVideoPayload.h"
#include "video/KVRVideoReceiver.h"

// `queue`, `closing`, `stats` and `lastFrame` are read and written under `mutex`. Once its thread
// starts, `receiver` is used only by decodeLoop.
struct KVRRemoteVideoReceivers::Remote {
    std::string userID;
    KVRVideoReceiver receiver;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<uint8_t>> queue;
    bool closing = false;
    // Written by the receive thread under `mutex`, or by the decoding thread under `mutex` after each pass.
    Stats stats;
    // Frames are counted when the frame index changes, so several payloads of one frame count
    // once.
    uint32_t lastFrame = 0;
    std::thread thread;
};

KVRRemoteVideoReceivers::KVRRemoteVideoReceivers(Options options) : options_(std::move(options)) {}

// The threads hold `this` and their Remote, so they must be joined before `remotes_` is destroyed.
KVRRemoteVideoReceivers::~KVRRemoteVideoReceivers() { stop(); }

std::string KVRRemoteVideoReceivers::fileSafe(const std::string& userID) { return kvr::fileSafeToken(userID); }

void KVRRemoteVideoReceivers::receivedVideoPayload(const std::string& user, std::span<const uint8_t> payload) {
    std::unique_lock lock(mutex_);
    if (stopped_ || user == options_.ownUserID) return;
    auto it = remotes_.find(user);
    if (it == remotes_.end()) {
        if (remotes_.size() >= options_.remoteLimit) {
            // refusedUsers_ counts every payload refused here, so the log line appears only on the
            // first one.
            if (++refusedUsers_ == 1)
                KVRLog("Remote video: more than %zu remote senders; video of further users is dropped",
                       options_.remoteLimit);
            return;
        }
        auto remote = std::make_unique<Remote>();
        remote->userID = user;
        // The receiver is configured before its thread exists, so decodeLoop never sees it change.
        if (!options_.saveFolder.empty())
            remote->receiver.setSaveFrames(options_.saveFolder, options_.saveEvery, fileSafe(user));
        Remote* r = remote.get();
        r->thread = std::thread([this, r] { decodeLoop(*r); });
        it = remotes_.emplace(user, std::move(remote)).first;
    }
    Remote& r = *it->second;
    lock.unlock();  // the map entry lives until stop(), which waits for this thread's hand-off below
    {
        std::lock_guard rl(r.mutex);
        // stop may have run between the unlock above and this lock; `closing` catches payloads
        // that arrive in that gap.
        if (r.closing) return;
        ++r.stats.payloads;
        // `payloads` counts refused payloads as well. With the default limit of 2048, the 2049th
        // payload waiting for one user is dropped and counted.
        if (r.queue.size() >= options_.queueLimit) {
            ++r.stats.queueDropped;
            return;
        }
        // The bytes are copied because the span is valid only during this call.
        r.queue.emplace_back(payload.begin(), payload.end());
    }
    r.wake.notify_one();
}

void KVRRemoteVideoReceivers::decodeLoop(Remote& r) {
    for (;;) {
        std::vector<uint8_t> payload;
        {
            std::unique_lock lock(r.mutex);
            // The predicate covers payloads queued before the wait began as well as spurious
            // wakeups.
            r.wake.wait(lock, [&] { return r.closing || !r.queue.empty(); });
            // On close the queue is still drained: what arrived is decoded and saved.
            if (r.queue.empty()) return;
            payload = std::move(r.queue.front());
            r.queue.pop_front();
        }
        // The payload is parsed here only to read its frame index for the frame count; the
        // receiver does its own handling.
        const auto parsed = kvr::video::parsePayload(payload);
        r.receiver.receivedVideoPayload(payload);
        std::lock_guard lock(r.mutex);
        if (parsed && parsed->header.frameIndex != r.lastFrame) {
            r.lastFrame = parsed->header.frameIndex;
            ++r.stats.frames;
        }
        // These are the receiver's running totals, copied into stats so that stats() can read them
        // under the lock.
        r.stats.decoded = r.receiver.picturesDecoded();
        r.stats.skipped = r.receiver.framesSkipped();
        r.stats.refused = r.receiver.payloadsRefused();
        r.stats.saved = r.receiver.savedFiles().size();
    }
}

void KVRRemoteVideoReceivers::stop() {
    std::vector<Remote*> remotes;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // Setting stopped_ before the snapshot ensures no Remote is created after it. The entries
        // are never erased, so the collected pointers stay valid.
        stopped_ = true;
        for (auto& [id, r] : remotes_) remotes.push_back(r.get());
    }
    for (Remote* r : remotes) {
        {
            std::lock_guard lock(r->mutex);
            r->closing = true;
        }
        r->wake.notify_one();
    }
    // Every thread is woken before any join, so the queues drain in parallel.
    for (Remote* r : remotes)
        if (r->thread.joinable()) r->thread.join();
}

std::map<std::string, KVRRemoteVideoReceivers::Stats> KVRRemoteVideoReceivers::stats() const {
    std::map<std::string, Stats> out;
    std::lock_guard lock(mutex_);
    for (const auto& [id, r] : remotes_) {
        // The lock order here, mutex_ then the Remote's mutex, must be kept.
        std::lock_guard rl(r->mutex);
        out[id] = r->stats;
    }
    return out;
}
