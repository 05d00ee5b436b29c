#include "video/KVRSeminarVideo.h"

#include <algorithm>

#include "app/KVRConfig.h"
#include "app/KVRLog.h"
#include "audio/KVRAudioOutputChannelManager.h"
#include "relay/KVRRelayPacket.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "room/KVRSubroomList.h"

namespace {
KVRVideoTileDevices seminarTile(KVRVideoTileDevices devices) {
    // The tile neither sends nor plays voice here: the seminar video does both for the whole room.
    devices.seminar = true;
    devices.voiceInput = nullptr;
    devices.makeVoiceOutput = nullptr;
    return devices;
}
}  // namespace

KVRSeminarVideo::KVRSeminarVideo(KVRRoomState room, KVRSeminarVideoDevices devices)
    : room_(std::move(room)), devices_(std::move(devices)),
      localUserID_(room_.config ? room_.config->stringValue("UID").value_or("") : std::string()),
      tile_(std::make_shared<KVRVideoTile>(0, seminarTile(devices_.tile))) {}

KVRSeminarVideo::~KVRSeminarVideo() { stop(); }

std::string KVRSeminarVideo::ownerID() const { return room_.rooms ? room_.rooms->getOwnerID() : std::string(); }

void KVRSeminarVideo::start() {
    running_ = true;
    allocVideoOwner();
    if (devices_.voiceInput && !voiceInput_) voiceInput_ = devices_.voiceInput();
    if (voiceInput_ && !voiceStarted_) {
        // Frames are sent only while the room lets us speak; the channel checks that for each one.
        voiceInput_->setDelegateClientVdieoView(this);
        voiceStarted_ = voiceInput_->startAudio();
        if (!voiceStarted_) KVRLog("Seminar video: the microphone did not start");
    }
    changedAudioPermission();
}

void KVRSeminarVideo::stop() {
    running_ = false;
    if (voiceInput_ && voiceStarted_) {
        voiceInput_->setDelegateClientVdieoView(nullptr);
        voiceInput_->stopAudio();
    }
    voiceStarted_ = false;
    tile_->stop();
    if (devices_.playback) devices_.playback->changedAudioPermission({}, localUserID_);
}

void KVRSeminarVideo::allocVideoOwner() {
    if (!running_) return;
    const std::string owner = ownerID();
    if (owner.empty()) {
        tile_->stop();
        return;
    }
    if (owner == localUserID_) {
        const std::string alias = room_.config ? room_.config->stringValue("ALS").value_or(owner) : owner;
        if (!tile_->isLocal()) tile_->stop();  // we were showing the former owner's video
        tile_->start(true, owner, alias);
        return;
    }
    // A remote owner shows once the user list knows them; until then their video is dropped.
    const auto alias = room_.users ? room_.users->getAlias(owner) : std::nullopt;
    if (!alias) {
        tile_->stop();
        return;
    }
    if (tile_->isLocal()) tile_->stop();
    tile_->start(false, owner, *alias);
    changedAudioPermission();
}

void KVRSeminarVideo::changedAudioPermission() {
    if (!devices_.playback || !running_) return;
    std::vector<std::string> speakers;
    if (room_.state) speakers = room_.state->allKeysAudioIDs();
    // The owner lectures: always heard.
    if (const std::string owner = ownerID();
        !owner.empty() && std::find(speakers.begin(), speakers.end(), owner) == speakers.end())
        speakers.push_back(owner);
    devices_.playback->changedAudioPermission(speakers, localUserID_);
}

void KVRSeminarVideo::receivedVideoPayload(const std::string& userID, std::span<const uint8_t> payload) {
    if (!localUserID_.empty() && userID == localUserID_) {
        ++echoesDropped_;
        return;
    }
    // The tile drops what is not its remote user's.
    tile_->receivedVideoPayload(userID, payload);
}

bool KVRSeminarVideo::receivedAudioData(std::span<const uint8_t> datagram) {
    auto decoded = KVRRelayPacket::decode(datagram);
    if (!decoded) {
        KVRLog("Seminar video: voice datagram of %zu bytes dropped: %s", datagram.size(), decoded.reason().c_str());
        return false;
    }
    const std::string& sender = decoded->header.userID;
    if (!localUserID_.empty() && sender == localUserID_) {
        ++echoesDropped_;
        return false;
    }
    tile_->receivedAudioPayload(sender, decoded->payload);  // the owner's level on the meter
    return devices_.playback && devices_.playback->putAudioPayload(decoded->payload, sender);
}

void KVRSeminarVideo::audioLevel(const uint8_t* data, uint32_t size, double level) {
    if (tile_->isLocal()) tile_->audioLevel(data, size, level);
}
