#pragma once
// One tile of the video wall, without its drawing: the user it shows, the local camera and voice input
// or a remote user's video queue, decoder thread and voice playback, the voice level, and the picture
// the view paints.
//
// Threads: start, stop and restartCamera run on the main thread; the relay thread only queues video and
// plays voice; the tile's decoding thread reassembles and decodes; the camera thread hands previews. The
// tile lock guards who the tile shows and the queue, never a decode; the picture has a lock of its own,
// so a view reading it never waits on a stop or a decode.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/KVRAudioInputChannel.h"
#include "video/KVRLocalVideoViewDelegate.h"
#include "video/KVRVideoImage.h"
#include "video/KVRVideoReceiver.h"

class KVRAudioOutputChannel;
class KVRCameraInterface;

// A picture as the view paints it: 32-bit pixels 0xFFRRGGBB, rows packed.
struct KVRTilePicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    bool isNull() const { return width <= 0 || height <= 0; }
    uint32_t pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// What tiles share: the camera and voice devices of the process and the room's rule for local video.
struct KVRVideoTileDevices {
    std::shared_ptr<KVRCameraInterface> camera;  // none: the local tile shows no picture
    std::function<bool()> localVideoAllowed;     // none: always
    // The process's voice input; none: the local tile sends no voice.
    std::function<std::shared_ptr<KVRAudioInputChannel>()> voiceInput;
    // A playback channel of a remote tile's own; none: remote voice is not played.
    std::function<std::shared_ptr<KVRAudioOutputChannel>()> makeVoiceOutput;
    bool seminar = false;  // the seminar layout plays and sends voice elsewhere
};

class KVRVideoTile : public KVRLocalVideoViewDelegate, public KVRAudioLevelView {
public:
    // About 2 s of video at 15 fps of 320 × 240; a decoder this far behind starts again at a key frame.
    static constexpr size_t kQueueLimit = 128;

    struct Stats {
        uint64_t payloads = 0;   // queued
        uint64_t handled = 0;    // taken off the queue and through the decoder
        size_t queued = 0;       // waiting now
        bool decoding = false;   // a payload is in the decoder now
        uint64_t overflows = 0;  // times the queue was emptied to catch up
        size_t queueMax = 0;
        uint64_t pictures = 0;  // handed to the view (decoded or previewed)
        uint64_t skipped = 0;   // frames before a key frame
        uint64_t refused = 0;   // malformed payloads
    };

    KVRVideoTile(int index, KVRVideoTileDevices devices);
    ~KVRVideoTile() override;
    KVRVideoTile(const KVRVideoTile&) = delete;
    KVRVideoTile& operator=(const KVRVideoTile&) = delete;

    // Main thread. Shows `userID` (true), keeping a tile already showing them; a tile showing someone
    // else is stopped first. A camera or voice that fails leaves the tile showing its user.
    bool start(bool local, const std::string& userID, const std::string& alias);
    void stop();
    // The two halves of stop, so a wall signals every tile before it waits for any: the first marks the
    // tile free and wakes its thread (true when it showed a user), the second joins the thread and
    // releases camera, voice and picture.
    bool requestStop();
    void finishStop();
    // The local tile's camera, stopped and started again (after its settings changed).
    bool restartCamera();

    int index() const { return index_; }
    bool isAlive() const;
    bool isLocal() const;
    std::string userID() const;
    std::string alias() const;
    bool cameraFailed() const { return cameraFailed_.load(); }

    // Relay thread: one video payload of `userID`; dropped unless the tile shows that remote user now
    // (the relay thread may still hold a map from before the tile changed hands).
    void receivedVideoPayload(const std::string& userID, std::span<const uint8_t> payload);
    // Relay thread: one voice payload of `userID`: its level, and its frame to the tile's playback.
    void receivedAudioPayload(const std::string& userID, std::span<const uint8_t> payload);
    // Camera thread: the local preview.
    void onVideoFrame(const KVRCameraFrame& frame) override;
    // Voice send thread: the local level.
    void audioLevel(const uint8_t* data, uint32_t size, double level) override;

    // The last voice level, 0..100, and as the meter shows it, 0..10.
    int level() const { return level_.load(); }
    int meter() const;

    // Main thread (the wall's refresh timer): true once after each new picture.
    bool takeNewPicture() { return newPicture_.exchange(false); }
    // Calls `read` with the picture under the picture lock (keep it short: a copy or a paint).
    void readPicture(const std::function<void(const KVRTilePicture&)>& read) const;
    KVRTilePicture picture() const;

    // The pop-up window runs for this tile (set by the view); only the local tile reports it running.
    void setPopupRunning(bool running) { popupRunning_ = running; }
    bool isRunningPopupVideo() const;

    Stats stats() const;

private:
    void decodeLoop();
    void showPicture(const uint8_t* rgb, int width, int height, int bytesPerRow);
    void clearPicture();

    const int index_;
    const KVRVideoTileDevices devices_;

    mutable std::mutex mutex_;  // the tile lock
    std::condition_variable wake_;
    bool alive_ = false;
    bool local_ = false;
    bool stopping_ = false;
    bool releasePending_ = false;
    bool decoding_ = false;  // requestStop ran; finishStop has yet to release
    bool resyncPending_ = false;
    std::string userID_;
    std::string alias_;
    std::deque<std::vector<uint8_t>> queue_;
    Stats stats_;
    std::thread thread_;

    // Decoding thread only (and start/stop while no thread runs): the decoder stays for the tile's life.
    KVRVideoReceiver receiver_;

    std::mutex voiceMutex_;  // a frame being played, against the playback stopping
    std::shared_ptr<KVRAudioOutputChannel> voiceOutput_;
    std::shared_ptr<KVRAudioInputChannel> voiceInput_;

    mutable std::mutex pictureMutex_;
    KVRTilePicture picture_;
    std::atomic<bool> newPicture_{false};
    std::atomic<bool> showing_{false};  // previews are taken while set
    std::atomic<int> level_{0};
    std::atomic<bool> cameraFailed_{false};
    std::atomic<bool> popupRunning_{false};
};
