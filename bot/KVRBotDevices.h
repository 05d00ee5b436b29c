#pragma once
// The bot's synthetic camera and sound devices as the room's controllers see them: the client's own
// device information maker answers their questions (10 with 12) and applies their changes (11, answered
// with 13); this class stands in front of it to report each question, change and answer, restarts the
// camera after a change, and keeps the last device information each user sent this bot (12 or 13).
// Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/KVRReportJson.h"
#include "room/KVRDeviceInfoMakerDelegate.h"
#include "room/KVRVideoViewDelegates.h"

class KVRCameraDevice;
class KVRDeviceInfoMaker;
class KVRSoundCardDevice;

class KVRBotDevices : public KVRDeviceInfoMakerDelegate, public KVRVideoWallDelegate {
public:
    using LineOut = std::function<void(const std::string&)>;
    // Longer device information is cut in the report (the line and the JSON), never in what is kept.
    static constexpr size_t kShownText = 400;

    KVRBotDevices(std::shared_ptr<KVRDeviceInfoMaker> maker, std::shared_ptr<KVRCameraDevice> camera,
                  std::shared_ptr<KVRSoundCardDevice> sound, std::function<void()> restartCamera, LineOut line);

    std::string getDeviceInfo() override;
    void setChangeDeviceInfo(const std::string& senderID, const std::string& data) override;

    void restartLocalCamera() override;
    void receivedDeviceInfo(const std::string& senderID, const std::string& data) override;
    void receivedDeviceChangeInfo(const std::string& senderID, const std::string& data) override;

    // {"asked":N,"applied":[{"from","record","ok"}],"camera":{index,width,height,fps,paused},
    //  "mic":{index,volume,mute},"spk":{...},"received":{"<user>":{"command":12|13,"text":".."}}}
    kvr::ReportJson report() const;

private:
    void line(const std::string& text) const;

    std::shared_ptr<KVRDeviceInfoMaker> maker_;
    std::shared_ptr<KVRCameraDevice> camera_;
    std::shared_ptr<KVRSoundCardDevice> sound_;
    std::function<void()> restartCamera_;
    LineOut line_;
    uint64_t asked_ = 0;
    struct Received {
        int command = 0;
        std::string text;
    };
    std::map<std::string, Received> received_;
};
