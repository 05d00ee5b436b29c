/*
 * Runs one encoder thread per recording, between startRecording and stopRecording. putFrame and
 * mixedAudio append to queues shared under mutex_ and wake the thread, which swaps the queues out
 * and encodes outside the lock. Pictures land on slots of settings_.fps counted from origin_; gaps
 * repeat last_, and at the stop the last picture repeats up to the end time. The first encoder
 * error latches failed_, stops further writing and calls the failure handler once.
 */
#include "record/ADRecorder.h"

#include <cmath>

#include "app/KVRLog.h"

ADRecorder::ADRecorder(KVRSteadyClock clock) : clock_(std::move(clock)) {}

ADRecorder::~ADRecorder() { stopRecording(); }

bool ADRecorder::startRecording(const std::string& path, const KVRMovieSettings& settings,
                                std::chrono::steady_clock::time_point origin, std::string& error) {
    if (state_ != Idle) {
        error = "already recording";
        return false;
    }
    if (!encoder_.open(path, settings, error)) {
        KVRLog("screen recorder : %s", error.c_str());
        return false;
    }
    // These fields belong to the encoder thread and are set before it exists, so they need no
    // lock; the state below is shared with the producers and is reset under it.
    settings_ = settings;
    origin_ = origin;
    last_.reset();
    nextSlot_ = 0;
    failed_ = false;
    {
        std::lock_guard lock(mutex_);
        pictures_.clear();
        sound_.clear();
        stopping_ = false;
        end_.reset();
        stats_ = {};
    }
    state_ = Recording;
    thread_ = std::thread([this] { encoderThread(); });
    return true;
}

bool ADRecorder::stopRecording(std::optional<std::chrono::steady_clock::time_point> end) {
    // A second stop, or a stop without a start, does nothing and returns false; the destructor
    // relies on this.
    if (state_ != Recording) return false;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        end_ = end;
    }
    wake_.notify_all();
    // The join waits until the thread has drained the queues, padded to the end and closed the
    // movie, so failed_ is final when read below.
    if (thread_.joinable()) thread_.join();
    state_ = Idle;
    const Stats s = stats();
    KVRLog("screen recorder : stopped; %llu pictures grabbed, %llu slots missed, %llu pictures dropped",
           static_cast<unsigned long long>(s.grabbed), static_cast<unsigned long long>(s.missed),
           static_cast<unsigned long long>(s.dropped));
    return !failed_;
}

double ADRecorder::recordedDuration() const {
    std::lock_guard lock(mutex_);
    return settings_.fps > 0 ? double(stats_.encoded) / settings_.fps : 0.0;
}

ADRecorder::Stats ADRecorder::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

size_t ADRecorder::queuedPictures() const {
    std::lock_guard lock(mutex_);
    return pictures_.size();
}

void ADRecorder::setFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(handler);
}

void ADRecorder::putFrame(KVRScreenFrame frame) {
    if (state_ != Recording || !frame.isUsable()) return;
    {
        std::lock_guard lock(mutex_);
        // stopping_ is tested under the same lock the encoder thread reads it under, so every
        // picture accepted here is in the batch it takes before it exits.
        if (stopping_) return;
        ++stats_.grabbed;
        // A slow encoder loses pictures, never the grabber's time; the slot repeats the last one.
        if (pictures_.size() >= kQueuedPictures) {
            ++stats_.dropped;
            return;
        }
        pictures_.push_back(std::move(frame));
    }
    wake_.notify_one();
}

void ADRecorder::mixedAudio(std::span<const int16_t> samples) {
    if (state_ != Recording) return;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        sound_.insert(sound_.end(), samples.begin(), samples.end());
    }
    wake_.notify_one();
}

void ADRecorder::fail(const std::string& why) {
    // exchange lets only the first failure log and call the handler. The handler is copied under
    // the lock and called outside it, so it can call stats() or setFailureHandler without
    // deadlock.
    if (failed_.exchange(true)) return;
    KVRLog("screen recorder : %s", why.c_str());
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onFailure_;
    }
    if (handler) handler(why);
}

void ADRecorder::encodePicture(const KVRScreenFrame& frame) {
    const auto since = frame.takenAt - origin_;
    // At 10 fps, a picture taken 1.26 s after origin goes to slot llround(12.6) = 13; one taken
    // before origin is clamped to slot 0.
    const int64_t slot =
        std::max<int64_t>(0, std::llround(std::chrono::duration<double>(since).count() * settings_.fps));
    // Two pictures in one slot: the later one waits for no one and goes.
    if (slot < nextSlot_) return;
    uint64_t repeated = 0;
    // With nextSlot_ at 10, slots 10..12 repeat the previous picture and count as missed. Before
    // the first picture there is nothing to repeat, and nextSlot_ jumps straight to the slot.
    while (last_ && nextSlot_ < slot && !failed_) {
        if (!encoder_.writePicture(*last_, nextSlot_++)) fail(encoder_.lastError());
        ++repeated;
    }
    nextSlot_ = slot;
    if (!failed_ && !encoder_.writePicture(frame, nextSlot_++)) fail(encoder_.lastError());
    last_ = frame;
    std::lock_guard lock(mutex_);
    stats_.missed += repeated;
    // encoded counts the repeated slots plus this picture's slot.
    stats_.encoded += repeated + 1;
}

void ADRecorder::encoderThread() {
    std::deque<KVRScreenFrame> pictures;
    std::vector<int16_t> sound;
    for (;;) {
        bool stopping;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pictures_.empty() || !sound_.empty(); });
            // The swap takes each whole queue in one step and leaves the producers empty ones, so
            // the encoding below runs without the lock.
            pictures.swap(pictures_);
            sound.swap(sound_);
            // This is read in the same critical section as the swap: once a stop is seen nothing
            // more can be queued, so this batch is the last.
            stopping = stopping_;
        }
        for (const auto& frame : pictures)
            if (!failed_) encodePicture(frame);
        pictures.clear();
        if (!sound.empty() && !failed_ && !encoder_.writeAudio(sound)) fail(encoder_.lastError());
        sound.clear();
        if (stopping) break;
    }
    // The picture holds until the stop.
    if (last_ && !failed_) {
        std::chrono::steady_clock::time_point stopAt;
        {
            std::lock_guard lock(mutex_);
            stopAt = end_.value_or(clock_());
        }
        const auto since = stopAt - origin_;
        // A stop 5.04 s after origin at 10 fps gives end 50, so the last picture fills the slots
        // up to 49.
        const int64_t end = std::llround(std::chrono::duration<double>(since).count() * settings_.fps);
        uint64_t repeated = 0;
        while (nextSlot_ < end && !failed_) {
            if (!encoder_.writePicture(*last_, nextSlot_++)) fail(encoder_.lastError());
            ++repeated;
        }
        std::lock_guard lock(mutex_);
        stats_.missed += repeated;
        stats_.encoded += repeated;
    }
    // The movie is closed even after a failure; a close error is reported only when nothing failed
    // before.
    if (!encoder_.close() && !failed_) fail(encoder_.lastError());
    last_.reset();
}
