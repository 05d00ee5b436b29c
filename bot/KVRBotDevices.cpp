/*
 * Acts as the device information maker's delegate and as the video wall delegate for the bot.
 * Questions are answered by the maker, and the answer is logged. Changes are applied by the maker,
 * and their outcome is read back from its capped history of applied changes. Device information
 * that other users send is kept per sender, and the last message from each sender replaces any
 * earlier one. report gathers the question count, the applied history, the camera and sound device
 * state and the received texts. All text that comes from peers passes through shown before it
 * reaches a line or the report.
 */
#include "KVRBotDevices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/KVRSoundCardDevice.h"
#include "control/KVRControlCommand.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRDeviceInfoMaker.h"

namespace {
// Device text is the peer's: shown on one line, control characters made visible, cut to a length.
std::string shown(const std::string& text) {
    // At most kShownText (400) bytes are taken before escaping. A control byte becomes four
    // characters, so the result can be longer; for example, a newline becomes \x0A. Bytes from
    // 0x80 up pass through unchanged.
    std::string out;
    for (unsigned char c : text.substr(0, KVRBotDevices::kShownText)) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > KVRBotDevices::kShownText) out += "...";
    return out;
}

// As the device information text gives it.
int volumeByte(double volume) { return static_cast<int>(std::trunc(std::clamp(volume, 0.0, 1.0) * 255.0)); }
}  // namespace

KVRBotDevices::KVRBotDevices(std::shared_ptr<KVRDeviceInfoMaker> maker, std::shared_ptr<KVRCameraDevice> camera,
                             std::shared_ptr<KVRSoundCardDevice> sound, std::function<void()> restartCamera,
                             LineOut line)
    : maker_(std::move(maker)), camera_(std::move(camera)), sound_(std::move(sound)),
      restartCamera_(std::move(restartCamera)), line_(std::move(line)) {}

void KVRBotDevices::line(const std::string& text) const {
    if (line_) line_(text);
}

std::string KVRBotDevices::getDeviceInfo() {
    // Every question is counted, even when there is no maker and the answer is empty.
    ++asked_;
    std::string info = maker_ ? maker_->getDeviceInfo() : std::string();
    line("kelvara-bot: devices asked; answered " + shown(info));
    return info;
}

void KVRBotDevices::setChangeDeviceInfo(const std::string& senderID, const std::string& data) {
    if (!maker_) return;
    // The history size before the change shows whether the maker recorded an entry for it.
    const size_t before = maker_->applied().size();
    maker_->setChangeDeviceInfo(senderID, data);
    const auto& applied = maker_->applied();
    // The history is capped: once full, each change replaces the oldest, so the newest is always last.
    if (applied.empty() || (applied.size() == before && before < KVRDeviceInfoMaker::kAppliedHistory)) {
        // Nothing was recorded: the history stayed the same size while it still had room.
        line("kelvara-bot: device change from " + senderID + " not taken: " + shown(data));
        return;
    }
    // The entry just recorded is read back, so the sender and the record shown are those the maker
    // stored.
    const auto& a = applied.back();
    line("kelvara-bot: device change from " + a.from + " " + shown(a.record) + (a.ok ? " applied" : " refused"));
}

void KVRBotDevices::restartLocalCamera() {
    if (restartCamera_) restartCamera_();
}

void KVRBotDevices::receivedDeviceInfo(const std::string& senderID, const std::string& data) {
    // Only the latest message from each sender is kept; the command code tells device information
    // apart from a change report.
    received_[senderID] = {static_cast<int>(KVRClientCommandCode::DeviceInfo), data};
    line("kelvara-bot: device info from " + senderID + ": " + shown(data));
}

void KVRBotDevices::receivedDeviceChangeInfo(const std::string& senderID, const std::string& data) {
    received_[senderID] = {static_cast<int>(KVRClientCommandCode::DeviceChangeReport), data};
    line("kelvara-bot: device change report from " + senderID + ": " + shown(data));
}

kvr::ReportJson KVRBotDevices::report() const {
    kvr::ReportJson out;
    out["asked"] = asked_;
    // The applied list is always present, and it is empty when there is no maker.
    auto& applied = out["applied"] = kvr::ReportJson::array();
    if (maker_)
        for (const auto& a : maker_->applied())
            applied.push_back({{"from", a.from}, {"record", shown(a.record)}, {"ok", a.ok}});
    if (camera_)
        out["camera"] = {{"index", camera_->camIndex()},
                         {"width", camera_->camWidth()},
                         {"height", camera_->camHeight()},
                         {"fps", camera_->camFPS()},
                         {"paused", camera_->isPauseVideo()}};
    else
        out["camera"] = nullptr;
    if (sound_) {
        out["mic"] = {{"index", sound_->inputIndex()},
                      {"volume", volumeByte(sound_->getMicVolume())},
                      {"mute", sound_->isMicMute()}};
        out["spk"] = {{"index", sound_->outputIndex()},
                      {"volume", volumeByte(sound_->getSpkVolume())},
                      {"mute", sound_->isSpkMute()}};
    } else {
        // Without a sound device, both mic and spk are null.
        out["mic"] = out["spk"] = nullptr;
    }
    auto& received = out["received"] = kvr::ReportJson::object();
    // The received texts are stored whole and shortened only here.
    for (const auto& [user, r] : received_) received[user] = {{"command", r.command}, {"text", shown(r.text)}};
    return out;
}
