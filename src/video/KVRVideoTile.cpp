/*
 * One tile of the layout, showing either the local camera or a remote user's video. Local pictures
 * come straight from the camera's delegate calls. Remote payloads are queued by the relay thread
 * and decoded by a per-tile thread through a video receiver. start and stop switch the tile
 * between users. stop is split in two: requestStop only marks state under the lock and wakes the
 * thread, and finishStop joins the thread and releases the camera, microphone or playback stream
 * outside the lock. mutex_ guards the user, flags, queue and statistics; pictureMutex_ guards the
 * converted picture; and voiceMutex_ guards the playback channel.
 */
#include "video/KVRVideoTile.h"

#include <algorithm>

#include "app/KVRLog.h"
#include "audio/KVRAudioOutputChannel.h"
#include "audio/KVRAudioPayload.h"
#include "video/KVRCameraInterface.h"
#include "video/KVRScreenVideoResource.h"

KVRVideoTile::KVRVideoTile(int index, KVRVideoTileDevices devices) : index_(index), devices_(std::move(devices)) {
    // Decoded pictures arrive on the decode thread and go through the same conversion as camera
    // frames.
    receiver_.setPictureCallback([this](const KVRVideoImage& image, uint32_t) {
        showPicture(image.data, image.width, image.height, image.bytesPerRow);
    });
}

KVRVideoTile::~KVRVideoTile() { stop(); }

bool KVRVideoTile::start(bool local, const std::string& userID, const std::string& alias) {
    {
        std::lock_guard lock(mutex_);
        // Starting the same live user again leaves the running tile as it is.
        if (alive_ && userID_ == userID) return true;
    }
    // Stopping first joins any earlier decode thread before a new one is created below.
    stop();

    cameraFailed_ = false;
    level_ = 0;
    if (local) {
        const bool allowed = !devices_.localVideoAllowed || devices_.localVideoAllowed();
        if (allowed && devices_.camera) {
            devices_.camera->setDelegateLocalView(this);
            if (!devices_.camera->start()) {
                cameraFailed_ = true;
                KVRLog("Video tile %d: the camera did not start; the tile shows %s without a picture", index_,
                       userID.c_str());
            }
        }
        // In the seminar layout the tile opens no voice. The input channel is made once and kept
        // across starts.
        if (!devices_.seminar && devices_.voiceInput) {
            if (!voiceInput_) voiceInput_ = devices_.voiceInput();
            if (voiceInput_) {
                voiceInput_->setDelegateClientVdieoView(this);
                if (!voiceInput_->startAudio()) KVRLog("Video tile %d: the microphone did not start", index_);
            }
        }
    } else {
        // The receiver starts from a clean buffer and waits for a key frame of the new user.
        receiver_.resync();
        if (!devices_.seminar && devices_.makeVoiceOutput) {
            std::lock_guard voice(voiceMutex_);
            if (!voiceOutput_) voiceOutput_ = devices_.makeVoiceOutput();
            if (voiceOutput_ && !voiceOutput_->startPlay(userID))
                KVRLog("Video tile %d: the voice of %s cannot be played", index_, userID.c_str());
        }
    }

    // The new state is published only after the devices are set up, so relay calls for this user
    // are ignored until this point.
    std::lock_guard lock(mutex_);
    userID_ = userID;
    alias_ = alias;
    local_ = local;
    alive_ = true;
    stopping_ = false;
    resyncPending_ = false;
    queue_.clear();
    showing_ = true;
    // Only remote tiles need a thread; local pictures come from the camera's callback.
    if (!local) thread_ = std::thread([this] { decodeLoop(); });
    return true;
}

bool KVRVideoTile::requestStop() {
    {
        std::lock_guard lock(mutex_);
        if (!alive_) return false;
        alive_ = false;
        stopping_ = true;
        // releasePending_ lets only one finishStop after each requestStop release the devices,
        // even if stop is called twice.
        releasePending_ = true;
        queue_.clear();
        showing_ = false;
    }
    wake_.notify_one();
    return true;
}

void KVRVideoTile::finishStop() {
    // The thread finishes the payload in hand, at most one decode; nothing holds the tile lock meanwhile.
    if (thread_.joinable()) thread_.join();
    bool local = false;
    {
        std::lock_guard lock(mutex_);
        if (alive_ || !releasePending_) return;  // nothing to release (or already started again)
        releasePending_ = false;
        local = local_;
        local_ = false;
        stopping_ = false;
    }
    // local_ was read and cleared under the lock; the devices are released without it.
    if (local) {
        if (devices_.camera) {
            devices_.camera->setDelegateLocalView(nullptr);
            devices_.camera->stop();
        }
        if (voiceInput_) {
            voiceInput_->setDelegateClientVdieoView(nullptr);
            voiceInput_->stopAudio();
        }
    } else {
        // The stream closes while the channel is still there; the channel stays for the next user.
        std::lock_guard voice(voiceMutex_);
        if (voiceOutput_) voiceOutput_->stopPlay();
        receiver_.resync();
    }
    level_ = 0;
    // The tile is blanked after a stop, whichever user it showed.
    clearPicture();
}

void KVRVideoTile::stop() {
    requestStop();
    finishStop();
}

bool KVRVideoTile::restartCamera() {
    {
        std::lock_guard lock(mutex_);
        if (!alive_ || !local_) return false;
    }
    if (!devices_.camera) return false;
    // A restart is refused when local video is not allowed, leaving the running camera untouched.
    if (devices_.localVideoAllowed && !devices_.localVideoAllowed()) return false;
    devices_.camera->stop();
    devices_.camera->setDelegateLocalView(this);
    const bool ok = devices_.camera->start();
    // cameraFailed_ reflects the last start attempt.
    cameraFailed_ = !ok;
    return ok;
}

bool KVRVideoTile::isAlive() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

bool KVRVideoTile::isLocal() const {
    std::lock_guard lock(mutex_);
    return alive_ && local_;
}

std::string KVRVideoTile::userID() const {
    std::lock_guard lock(mutex_);
    return alive_ ? userID_ : std::string();
}

std::string KVRVideoTile::alias() const {
    std::lock_guard lock(mutex_);
    return alive_ ? alias_ : std::string();
}

bool KVRVideoTile::isRunningPopupVideo() const { return popupRunning_ && isLocal(); }

int KVRVideoTile::meter() const { return KVRScreenVideoResource::meterValue(level_.load()); }

void KVRVideoTile::receivedVideoPayload(const std::string& userID, std::span<const uint8_t> payload) {
    {
        std::lock_guard lock(mutex_);
        if (!alive_ || local_ || stopping_ || userID != userID_) return;
        // The payload that found the queue full is still queued after the clear, and
        // resyncPending_ makes the decode thread resync the receiver before decoding it.
        if (queue_.size() >= kQueueLimit) {
            // The decoder fell about two seconds behind: what waits is stale. Start again at the next
            // key frame instead of decoding a backlog the viewer no longer wants.
            queue_.clear();
            resyncPending_ = true;
            ++stats_.overflows;
            if (stats_.overflows <= 10 || stats_.overflows % 100 == 0)
                KVRLog(
                    "Video tile %d (%s): %zu payloads waiting, dropped; resuming at the next key frame (%llu so far)",
                    index_, userID_.c_str(), kQueueLimit, static_cast<unsigned long long>(stats_.overflows));
        }
        // The payload is copied so that the queue owns its bytes.
        queue_.emplace_back(payload.begin(), payload.end());
        ++stats_.payloads;
        stats_.queueMax = std::max(stats_.queueMax, queue_.size());
    }
    wake_.notify_one();
}

void KVRVideoTile::receivedAudioPayload(const std::string& userID, std::span<const uint8_t> payload) {
    {
        std::lock_guard lock(mutex_);
        if (!alive_ || local_ || userID != userID_) return;
    }
    auto parsed = KVRAudioPayload::parse(payload);
    if (!parsed) return;  // the playback channel counts what it refuses; the meter keeps its value
    // The meter follows the remote voice even in the seminar layout, where the tile only shows the
    // level and plays nothing.
    level_ = parsed->level;
    if (devices_.seminar) return;
    std::lock_guard voice(voiceMutex_);
    if (voiceOutput_ && voiceOutput_->isStarted()) voiceOutput_->putAudioPayload(payload, userID);
}

void KVRVideoTile::audioLevel(const uint8_t*, uint32_t, double level) {
    // Example: 130.5 gives 100, -3 gives 0, and 42.9 gives 42.
    level_ = static_cast<int>(std::clamp(level, 0.0, 100.0));
}

void KVRVideoTile::onVideoFrame(const KVRCameraFrame& frame) {
    // Frames that arrive after a stop are dropped, since requestStop clears showing_.
    if (!showing_ || !frame.isUsable()) return;
    showPicture(frame.baseAddress(), frame.width, frame.height, frame.bytesPerRow);
}

void KVRVideoTile::decodeLoop() {
    for (;;) {
        std::vector<uint8_t> payload;
        bool resync = false;
        {
            std::unique_lock lock(mutex_);
            // Stopping takes priority over queued payloads, which are abandoned.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            payload = std::move(queue_.front());
            queue_.pop_front();
            // The resync flag is taken together with the payload, so it applies before the first
            // payload queued after an overflow.
            resync = std::exchange(resyncPending_, false);
            decoding_ = true;
        }
        // Decoding runs without the tile lock, so the relay thread can keep queueing meanwhile.
        if (resync) receiver_.resync();
        receiver_.receivedVideoPayload(payload);
        std::lock_guard lock(mutex_);
        ++stats_.handled;
        decoding_ = false;
        // The receiver's counters are copied under the lock, so stats() reads them without
        // touching the receiver.
        stats_.skipped = receiver_.framesSkipped();
        stats_.refused = receiver_.payloadsRefused();
    }
}

void KVRVideoTile::showPicture(const uint8_t* rgb, int width, int height, int bytesPerRow) {
    if (!rgb || width <= 0 || height <= 0) return;
    {
        std::lock_guard lock(pictureMutex_);
        picture_.width = width;
        picture_.height = height;
        // One 32-bit pixel per source pixel. bytesPerRow is the source row stride, so any padding
        // at the end of a row is skipped.
        picture_.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        uint32_t* out = picture_.pixels.data();
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = rgb + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
            for (int x = 0; x < width; ++x, row += 3)
                *out++ = 0xFF000000u | (uint32_t(row[0]) << 16) | (uint32_t(row[1]) << 8) | uint32_t(row[2]);
        }
    }
    // newPicture_ signals that the picture changed; it is set after the picture lock is released.
    newPicture_ = true;
    std::lock_guard lock(mutex_);
    ++stats_.pictures;
}

void KVRVideoTile::clearPicture() {
    {
        std::lock_guard lock(pictureMutex_);
        // Leaves an empty picture of zero size.
        picture_ = {};
    }
    newPicture_ = true;
}

void KVRVideoTile::readPicture(const std::function<void(const KVRTilePicture&)>& read) const {
    std::lock_guard lock(pictureMutex_);
    // The callback runs under the picture lock and reads the picture in place, without a copy.
    read(picture_);
}

KVRTilePicture KVRVideoTile::picture() const {
    std::lock_guard lock(pictureMutex_);
    return picture_;
}

KVRVideoTile::Stats KVRVideoTile::stats() const {
    std::lock_guard lock(mutex_);
    Stats s = stats_;
    // queued and decoding are filled in at the moment of the call rather than kept in stats_.
    s.queued = queue_.size();
    s.decoding = decoding_;
    return s;
}
