/*
 * Turns one sender's video payloads into pictures. Each payload is parsed and size-checked, and
 * its segment goes into the segment buffer. Only once a whole frame comes out is the decoder
 * (re)opened for its codec, camera and size and fed, starting at a key frame. Counters record
 * refusals, skipped frames and decoded pictures, and every nth picture can be saved as a PNG.
 */
#include "video/KVRVideoReceiver.h"

#include <cstdio>

#include "app/KVRLog.h"
#include "video/KVRPngWriter.h"
#include "video/KVRVideoPayload.h"

// The frame buffer holds 195,840 bytes, the most that 255 full segments carry, so a complete frame
// always fits.
KVRVideoReceiver::KVRVideoReceiver() : frame_(kvr::video::kFrameMax) { decoder_.init(); }

void KVRVideoReceiver::setSaveFrames(const std::string& folder, int everyNth, const std::string& prefix) {
    saveFolder_ = folder;
    // A trailing slash is added so that folder, prefix and name join directly into a path.
    if (!saveFolder_.empty() && saveFolder_.back() != '/') saveFolder_ += '/';
    saveEvery_ = everyNth;
    savePrefix_ = prefix;
}

void KVRVideoReceiver::resync() {
    buffer_.reset();
    decoder_.SetRcvKeyFrame(false);
    // Zero marks "no previous frame", so the next whole frame is not taken as a gap.
    lastFrameIndex_ = 0;
}

void KVRVideoReceiver::logRefusal(const std::string& why) {
    ++payloadsRefused_;
    // One line per refusal would let a hostile sender fill the log: log the first few, then every 1000th.
    if (payloadsRefused_ <= 10 || payloadsRefused_ % 1000 == 0)
        KVRLog("video: dropped payload (%s), %llu so far", why.c_str(),
               static_cast<unsigned long long>(payloadsRefused_));
}

bool KVRVideoReceiver::reopenIfNeeded(const KVRVideoHeader& h) {
    // Any nonzero codec field selects decoder mode 1. A change of mode needs a full release and
    // init, whereas a new camera or size only closes and reopens.
    const int32_t flag = h.codec != 0 ? 1 : 0;
    const int32_t cam = static_cast<int32_t>(h.cameraNumber) - 1;
    const KVRBitmapInfo* bmi = decoder_.get_bmp_header();
    if (decoder_.IsOpend() && flag == codecFlag_ && cam == decoder_.GetCamIdx() && bmi->biWidth == h.picture.biWidth &&
        bmi->biHeight == h.picture.biHeight)
        return true;
    if (flag != codecFlag_) {
        decoder_.video_release();
        if (!decoder_.video_decode_init(flag)) return false;
        codecFlag_ = flag;
    } else {
        decoder_.video_close();
    }
    if (!decoder_.video_decode_open(h.picture.biWidth, h.picture.biHeight)) return false;
    decoder_.SetFrameIdx(0);
    decoder_.SetCamIdx(cam);
    // A reopened decoder waits for a key frame again.
    decoder_.SetRcvKeyFrame(false);
    return true;
}

bool KVRVideoReceiver::receivedVideoPayload(std::span<const uint8_t> payload) {
    auto parsed = kvr::video::parsePayload(payload);
    if (!parsed) {
        logRefusal(parsed.reason());
        return false;
    }
    const KVRVideoHeader& h = parsed->header;
    if (!kvr::videoSizeFits(h.picture.biWidth, h.picture.biHeight)) {
        logRefusal("picture size " + std::to_string(h.picture.biWidth) + " x " + std::to_string(h.picture.biHeight));
        return false;
    }
    if (!buffer_.putPacket(h.frameIndex, parsed->segment.data(), static_cast<uint32_t>(parsed->segment.size())))
        return false;
    // Returns 0 until every announced segment is in, and 0 again for repeats once the frame has
    // been handed out.
    const uint32_t length = buffer_.getPacket(frame_);
    if (length == 0) return false;
    buffer_.setFrameIdx(h.frameIndex);

    // A gap in the numbering means a frame was lost or abandoned: later frames may refer to it.
    const bool gap = lastFrameIndex_ != 0 && h.frameIndex != lastFrameIndex_ + 1;
    // Example: after frame 7, frame 9 is a gap and clears the key-frame flag; after a resync,
    // frame 9 is not a gap.
    lastFrameIndex_ = h.frameIndex;
    if (!reopenIfNeeded(h)) {
        logRefusal("decoder cannot be opened");
        return false;
    }
    if (gap) decoder_.SetRcvKeyFrame(false);
    if (!decoder_.IsRcvKeyFrame()) {
        // Frames that arrive before the first key frame are counted as skipped, not decoded.
        if (h.keyFrame != 1) {
            ++framesSkipped_;
            return false;
        }
        decoder_.SetRcvKeyFrame(true);
    }
    decoder_.SetFrameIdx(h.frameIndex);
    if (!decoder_.video_decode(frame_.data(), length)) return false;
    ++picturesDecoded_;
    KVRVideoImage picture = decoder_.getCurrentCGImage();
    if (onPicture_) onPicture_(picture, h.frameIndex);
    if (saveEvery_ > 0 && !saveFolder_.empty() && picturesDecoded_ % static_cast<uint64_t>(saveEvery_) == 0) {
        char name[64];
        // Frame index 42 with the default prefix gives frame_000042.png.
        std::snprintf(name, sizeof name, "_%06u.png", h.frameIndex);
        std::string path = saveFolder_ + savePrefix_ + name;
        // Only paths that were actually written are recorded.
        if (KVRPngWriter::write(picture, path)) savedFiles_.push_back(path);
    }
    return true;
}
