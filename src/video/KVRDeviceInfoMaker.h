#pragma once
// The local devices as a controller in the room sees them: builds the device information text sent in
// answer to a request, and applies a controller's change record to the camera and sound registries.
// Main thread (client commands arrive through the dispatcher's event routing).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/KVRRect.h"
#include "control/KVRControlCommand.h"
#include "room/KVRDeviceInfoMakerDelegate.h"

class KVRCameraDevice;
class KVRSoundCardDevice;

class KVRDeviceInfoMaker : public KVRDeviceInfoMakerDelegate {
public:
    // Sends a client command with text to one user (the answer to an applied change).
    using Reply = std::function<bool(const std::string& userID, KVRClientCommandCode command, const std::string& text)>;

    struct Applied {
        std::string from;
        std::string record;
        bool ok = false;
    };
    static constexpr size_t kAppliedHistory = 32;

    // Missing registries read as no devices and ignore their changes. `screen`: the first screen's size
    // in points (0 × 0 without a screen). `restartCamera` runs after a camera change.
    KVRDeviceInfoMaker(std::shared_ptr<KVRCameraDevice> camera, std::shared_ptr<KVRSoundCardDevice> sound,
                       KVRSize screen, std::function<void()> restartCamera = {}, Reply reply = {});

    std::string getDeviceInfo() override;
    std::string getVideoDeviceInfo() const;
    std::string getAudioDeviceInfo() const;

    // A change record from `senderID` (the dispatcher checked the sender may send it). A record that
    // applies is answered with command 13 and the new device information, so the controller's controls
    // come back.
    void setChangeDeviceInfo(const std::string& senderID, const std::string& data) override;
    bool setAudioDeviceInfo(const std::string& senderID, const std::string& values);
    bool setVideoDeviceInfo(const std::string& senderID, const std::string& values);
    bool setVideoDeviceOnOffInfo(const std::string& senderID, const std::string& values);
    bool setRTCDeviceInfo(const std::string& senderID, const std::string& values);

    // The latest change records, oldest first (at most kAppliedHistory).
    const std::vector<Applied>& applied() const { return applied_; }

    // A device name as it may stand in a record: the record and value separators and the control
    // channel's field marks would split it on the other side, so they are left out.
    static std::string recordSafe(const std::string& name);

private:
    std::shared_ptr<KVRCameraDevice> camera_;
    std::shared_ptr<KVRSoundCardDevice> sound_;
    KVRSize screen_;
    std::function<void()> restartCamera_;
    Reply reply_;
    std::vector<Applied> applied_;
};
