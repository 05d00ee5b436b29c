/*
 * Renders each frame purely from its number and size, so the same frame can be rebuilt later to
 * compare against. start() stores the callback and size and, for a positive rate, runs run() on a
 * thread that calls deliverFrame on a grid of deadlines. stop() joins the thread and drops the
 * callback. Frame numbers count from 1 and are not reset by a restart.
 */
#include "platform/synthetic/KVRTestPatternCamera.h"

#include <algorithm>
#include <cstdio>

#include "platform/synthetic/KVRTestPatternCode.h"

namespace {
// 3 × 5 digit glyphs, one row per 3 bits.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
}  // namespace

KVRTestPatternCamera::KVRTestPatternCamera(int framesPerSecond) : fps_(framesPerSecond) {}

KVRTestPatternCamera::~KVRTestPatternCamera() { stop(); }

std::vector<KVRCameraDescription> KVRTestPatternCamera::devices() {
    return {KVRCameraDescription{"test-pattern", "Test pattern", {{160, 120}, {320, 240}, {640, 480}}}};
}

KVRCameraFrame KVRTestPatternCamera::render(uint32_t n, int width, int height) {
    KVRCameraFrame frame;
    if (width <= 0 || height <= 0) return frame;
    frame.width = width;
    frame.height = height;
    frame.bytesPerRow = width * 3;
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 3);
    uint8_t* p = pixels->data();
    // The pattern moves 2 pixels per frame. For example, width 320 at frame 200 gives a shift of
    // 400 % 320 = 80.
    const int shift = static_cast<int>(n * 2 % static_cast<uint32_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int xs = (x + shift) % width;
            // The bar's three bits choose, for each channel, a flat level instead of the gradient.
            const int bar = xs * 8 / width;  // eight vertical bars scrolling left
            uint8_t* px = p + (static_cast<size_t>(y) * width + x) * 3;
            px[0] = static_cast<uint8_t>((bar & 1) ? 200 : 40 + y * 150 / height);
            px[1] = static_cast<uint8_t>((bar & 2) ? 190 : 30 + xs * 160 / width);
            px[2] = static_cast<uint8_t>((bar & 4) ? 180 : 60);
        }
    }
    // The frame number, white on black, top left, so a saved picture shows which frame it was.
    char text[16];
    std::snprintf(text, sizeof text, "%u", n);
    // For example, height 240 gives scale 6. Each digit then takes a 5×7-unit cell, placed 2 units
    // from the top left corner.
    const int scale = std::max(1, height / 40);
    int ox = scale * 2;
    const int oy = scale * 2;
    for (const char* c = text; *c; ++c) {
        const int d = *c - '0';
        // Both loops stop at the image edges, so small frames clip the digits.
        for (int gy = 0; gy < 7 * scale && oy + gy < height; ++gy)
            for (int gx = 0; gx < 5 * scale && ox + gx < width; ++gx) {
                // The minus 1 leaves a one-unit black border around the 3×5 glyph.
                const int cx = gx / scale - 1;
                const int cy = gy / scale - 1;
                // The leftmost column is the highest of the three bits. For example, digit 1's row
                // value 2 (binary 010) lights only the middle column.
                bool on = cx >= 0 && cx < 3 && cy >= 0 && cy < 5 && (kDigits[d][cy] >> (2 - cx) & 1);
                uint8_t* px = p + (static_cast<size_t>(oy + gy) * width + ox + gx) * 3;
                px[0] = px[1] = px[2] = on ? 255 : 0;
            }
        ox += 5 * scale;
    }
    kvr::pattern::paintCode(n, p, width, height, frame.bytesPerRow);
    frame.pixels = std::move(pixels);
    return frame;
}

void KVRTestPatternCamera::setFramesPerSecond(int framesPerSecond) {
    std::lock_guard lock(mutex_);
    fps_ = std::max(framesPerSecond, 0);
}

int KVRTestPatternCamera::framesPerSecond() const {
    std::lock_guard lock(mutex_);
    return fps_;
}

void KVRTestPatternCamera::setCaptureListener(CaptureListener listener) {
    std::lock_guard lock(mutex_);
    captured_ = std::move(listener);
}

bool KVRTestPatternCamera::start(int index, int width, int height, FrameCallback onFrame) {
    // Stopping first means a restart replaces the previous thread and callback.
    stop();
    if (index != 0 || width <= 0 || height <= 0 || !onFrame) return false;
    {
        std::lock_guard lock(mutex_);
        onFrame_ = std::move(onFrame);
        width_ = width;
        height_ = height;
        running_ = true;
    }
    // With rate 0, running_ is still set, so deliverFrame works when called by hand.
    if (framesPerSecond() > 0) thread_ = std::thread([this] { run(); });
    return true;
}

void KVRTestPatternCamera::stop() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    // The join happens outside the mutex, because run() needs it to notice the stop.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    onFrame_ = nullptr;
}

bool KVRTestPatternCamera::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void KVRTestPatternCamera::deliverFrame() {
    FrameCallback cb;
    CaptureListener captured;
    int w, h;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock so the callbacks run unlocked. A stop that comes after this copy
        // still lets this one frame through.
        if (!running_) return;
        cb = onFrame_;
        captured = captured_;
        w = width_;
        h = height_;
    }
    const uint32_t n = ++frameNumber_;
    const auto filmed = std::chrono::steady_clock::now();
    KVRCameraFrame frame = render(n, w, h);
    // The listener hears of the frame before the frame callback receives it.
    if (captured) captured(n, filmed);
    cb(std::move(frame));
}

void KVRTestPatternCamera::run() {
    std::unique_lock lock(mutex_);
    // The rate is read once, when the thread starts. For example, 15 gives a period of 66666 µs.
    const auto period = std::chrono::microseconds(1000000 / std::max(fps_, 1));
    auto next = std::chrono::steady_clock::now();
    while (running_) {
        lock.unlock();
        deliverFrame();
        lock.lock();
        next += period;
        // A thread that fell a whole period behind (a stalled machine) starts a new grid rather than
        // delivering the missed frames in a burst.
        const auto now = std::chrono::steady_clock::now();
        // For example, a stall of 3 periods moves the next deadline to now, instead of leaving 3
        // frames due at once.
        if (next + period < now) next = now;
        wake_.wait_until(lock, next, [this] { return !running_; });
    }
}
