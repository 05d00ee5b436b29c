#pragma once
// A camera that films a moving test pattern with its frame number burnt in (as digits, and as the code
// row of KVRTestPatternCode.h), for tests and the bot. start() delivers frames from its own thread at the
// chosen rate, on a fixed grid of deadlines; deliverFrame() drives it by hand.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/KVRCameraBackend.h"

class KVRTestPatternCamera : public KVRCameraBackend {
public:
    explicit KVRTestPatternCamera(int framesPerSecond = 15);
    ~KVRTestPatternCamera() override;

    std::vector<KVRCameraDescription> devices() override;
    bool start(int index, int width, int height, FrameCallback onFrame) override;
    void stop() override;
    bool isRunning() const override;

    // The rate from the next start on; 0: no thread.
    void setFramesPerSecond(int framesPerSecond);
    int framesPerSecond() const;
    // Called with each frame's number and the moment it was filmed, just before the frame is handed on
    // (on the delivering thread). Set before start.
    using CaptureListener = std::function<void(uint32_t n, std::chrono::steady_clock::time_point filmed)>;
    void setCaptureListener(CaptureListener listener);

    // Without the thread (rate 0 at construction), frames are delivered only by this call.
    void deliverFrame();
    uint32_t framesDelivered() const { return frameNumber_; }

    // Picture number `n` at width × height: bars and a gradient that move with n, the number in digits.
    static KVRCameraFrame render(uint32_t n, int width, int height);

private:
    void run();

    int fps_;
    CaptureListener captured_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    FrameCallback onFrame_;
    int width_ = 0;
    int height_ = 0;
    bool running_ = false;
    std::atomic<uint32_t> frameNumber_{0};
    std::thread thread_;
};
