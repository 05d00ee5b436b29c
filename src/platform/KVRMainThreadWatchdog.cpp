/*
 * Measures how late the main thread answers, one ping at a time. run() marks a ping outstanding
 * with a new sequence number and send time, then posts a task that holds only a weak pointer to
 * Shared; while that ping stays late it samples the activity callback. answer() on the main thread
 * accepts only the matching outstanding sequence, buckets the lag, counts stalls and logs them.
 * stats() derives the 99th percentile from the histogram.
 */
#include "platform/KVRMainThreadWatchdog.h"

#include <cstdio>

#include "app/KVRLog.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Answer delays in buckets of 0.25 ms up to 2 s; later ones share the last bucket.
constexpr int64_t kBucketMicros = 250;
// Indices 0..7999 cover 0 to 2 s in 250 µs steps; index 8000 takes every lag of 2 s or more.
constexpr size_t kBuckets = 8001;
}  // namespace

// What the thread and the main-thread answers share; an answer that comes after the watchdog is gone
// still finds it alive.
struct KVRMainThreadWatchdog::Shared {
    std::mutex mutex;
    bool outstanding = false;
    uint64_t sequence = 0;
    Clock::time_point sentAt;
    std::string activityDuringStall;  // sampled while the answer is late
    KVRMainThreadWatchdog::Activity activity;
    std::function<bool()> modalOpen;
    Stats stats;
    std::array<uint64_t, kBuckets> lagHistogram{};

    void answer(uint64_t seq, milliseconds stallLimit) {
        const auto now = Clock::now();
        // Asked outside the mutex; an open modal dialog moves a stall to modalStalls and keeps the
        // lag out of longestStall.
        const bool modal = modalOpen && modalOpen();
        std::string activityNoted;
        microseconds lag;
        {
            std::lock_guard lock(mutex);
            // Only the answer to the current outstanding ping counts; a stale or repeated one
            // returns without touching the statistics.
            if (!outstanding || seq != sequence) return;
            outstanding = false;
            lag = duration_cast<microseconds>(now - sentAt);
            activityNoted = std::move(activityDuringStall);
            activityDuringStall.clear();
            ++stats.pings;
            // A 1.3 ms lag gives 1300 / 250 = bucket 5; a 3 s lag is clamped to bucket 8000.
            lagHistogram[std::min<size_t>(size_t(lag.count() / kBucketMicros), kBuckets - 1)]++;
            if (lag > stallLimit) {
                if (modal)
                    ++stats.modalStalls;
                else
                    ++stats.stalls;
            }
            if (!modal && lag > stats.longestStall) stats.longestStall = lag;
        }
        // Logged after the mutex is released, so the log write holds up neither run() nor stats().
        if (lag > stallLimit)
            KVRLog("watchdog: the main thread stalled for %lld ms%s%s%s", static_cast<long long>(lag.count() / 1000),
                   modal ? " (a modal dialog was open)" : "", activityNoted.empty() ? "" : " during ",
                   activityNoted.c_str());
    }
};

KVRMainThreadWatchdog::KVRMainThreadWatchdog(Post post, Options options)
    : post_(std::move(post)), options_(options), shared_(std::make_shared<Shared>()) {}

KVRMainThreadWatchdog::~KVRMainThreadWatchdog() { stop(); }

void KVRMainThreadWatchdog::start() {
    // A second start() while the thread runs is ignored.
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void KVRMainThreadWatchdog::stop() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopCv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void KVRMainThreadWatchdog::setActivity(Activity activity) {
    std::lock_guard lock(shared_->mutex);
    shared_->activity = std::move(activity);
}

void KVRMainThreadWatchdog::setModalCheck(std::function<bool()> modalOpen) {
    std::lock_guard lock(shared_->mutex);
    shared_->modalOpen = std::move(modalOpen);
}

void KVRMainThreadWatchdog::run() {
    const auto stallLimit = options_.stallLimit;
    // The stop mutex stays held except inside wait_for, so stop() can set the flag only between
    // rounds.
    std::unique_lock stopLock(stopMutex_);
    while (!stopping_) {
        uint64_t seq = 0;
        bool send = false;
        Activity activity;
        {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->outstanding) {
                shared_->outstanding = true;
                seq = ++shared_->sequence;
                shared_->sentAt = Clock::now();
                send = true;
            } else if (Clock::now() - shared_->sentAt > stallLimit) {
                // A ping still unanswered is never sent again; once it is older than the stall
                // limit, the activity callback is copied out and asked without the lock.
                activity = shared_->activity;
            }
        }
        if (send) {
            std::weak_ptr<Shared> weak = shared_;
            // The weak pointer lets an answer that runs after the watchdog is destroyed find
            // Shared gone and do nothing.
            post_([weak, seq, stallLimit] {
                if (auto s = weak.lock()) s->answer(seq, stallLimit);
            });
        } else if (activity) {
            // Late: note what the main thread is busy with, while it still is.
            std::string now = activity();
            if (!now.empty()) {
                std::lock_guard lock(shared_->mutex);
                // Stored only if the ping is still outstanding, since the answer may have arrived
                // while activity() ran.
                if (shared_->outstanding) shared_->activityDuringStall = now;
            }
        }
        stopCv_.wait_for(stopLock, options_.pingInterval, [this] { return stopping_; });
    }
}

KVRMainThreadWatchdog::Stats KVRMainThreadWatchdog::stats() const {
    std::lock_guard lock(shared_->mutex);
    Stats out = shared_->stats;
    const uint64_t total = shared_->stats.pings;
    // wanted is the ceiling of 99 % of total: 150 answers need (14850 + 99) / 100 = 149, and 100
    // answers need 99.
    if (total > 0) {
        // The smallest bucket edge below which 99 % of the answers lie.
        const uint64_t wanted = (total * 99 + 99) / 100;
        uint64_t seen = 0;
        for (size_t i = 0; i < kBuckets; ++i) {
            seen += shared_->lagHistogram[i];
            if (seen >= wanted) {
                // The upper edge of the bucket reached: if the 149th answer lies in bucket 5,
                // p99Lag is (5 + 1) × 250 µs = 1.5 ms.
                out.p99Lag = microseconds((int64_t(i) + 1) * kBucketMicros);
                break;
            }
        }
    }
    return out;
}

std::string KVRMainThreadWatchdog::summary() const {
    // A full stats() copy, so the percentile is filled in; snprintf cuts the line to fit the
    // 200-byte buffer.
    const Stats s = stats();
    char line[200];
    std::snprintf(line, sizeof line, "pings %llu, longest stall %.1f ms, p99 lag %.2f ms, stalls over %lld ms: %llu",
                  static_cast<unsigned long long>(s.pings), s.longestStall.count() / 1000.0, s.p99Lag.count() / 1000.0,
                  static_cast<long long>(options_.stallLimit.count()), static_cast<unsigned long long>(s.stalls));
    return line;
}
