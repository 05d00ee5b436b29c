#pragma once
// The seminar layout's video without its drawing: one tile, always showing the sub-room's owner (the
// local camera when that is us, the owner's decoded video otherwise), the local microphone, and the
// playback of everyone who may speak. The window manager reassigns the owner; the dispatcher feeds it
// the room's video and voice.
//
// Threads: allocVideoOwner, changedAudioPermission, start and stop run on the main thread; the relay
// entry points only hand data on.
#include <atomic>
#include <memory>
#include <span>
#include <string>

#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRRemoteAudioSink.h"
#include "room/KVRRoomState.h"
#include "video/KVRRemoteVideoSink.h"
#include "video/KVRVideoTile.h"

class KVRAudioOutputChannelManager;

struct KVRSeminarVideoDevices {
    KVRVideoTileDevices tile;  // its voice fields are not used: the seminar video has its own
    std::function<std::shared_ptr<KVRAudioInputChannel>()> voiceInput;  // none: no voice is sent
    std::shared_ptr<KVRAudioOutputChannelManager> playback;             // none: no voice is played
};

class KVRSeminarVideo : public KVRRemoteVideoSink, public KVRRemoteAudioSink, public KVRAudioLevelView {
public:
    KVRSeminarVideo(KVRRoomState room, KVRSeminarVideoDevices devices);
    ~KVRSeminarVideo() override;
    KVRSeminarVideo(const KVRSeminarVideo&) = delete;
    KVRSeminarVideo& operator=(const KVRSeminarVideo&) = delete;

    // The conference's start: the owner's tile, the microphone, the speakers' channels.
    void start();
    void stop();
    // The sub-room's owner may have changed, entered or left: the tile follows.
    void allocVideoOwner();
    // Who may speak changed: a playback channel for each of them and the owner.
    void changedAudioPermission();
    bool restartCamera() { return tile_->restartCamera(); }

    KVRVideoTile& tile() { return *tile_; }
    const KVRVideoTile& tile() const { return *tile_; }
    bool isRunning() const { return running_.load(); }
    bool isVoiceStarted() const { return voiceStarted_; }
    uint64_t echoesDropped() const { return echoesDropped_.load(); }

    // Relay thread.
    void receivedVideoPayload(const std::string& userID, std::span<const uint8_t> payload) override;
    bool receivedAudioData(std::span<const uint8_t> datagram) override;
    // Voice send thread: the local level, shown while the tile is ours.
    void audioLevel(const uint8_t* data, uint32_t size, double level) override;

private:
    std::string ownerID() const;

    const KVRRoomState room_;
    KVRSeminarVideoDevices devices_;
    const std::string localUserID_;
    std::shared_ptr<KVRVideoTile> tile_;
    std::shared_ptr<KVRAudioInputChannel> voiceInput_;
    bool voiceStarted_ = false;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> echoesDropped_{0};
};
