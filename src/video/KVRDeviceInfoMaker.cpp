/*
 * Builds the device information text a controller reads, and applies a controller's change records
 * to the camera and sound registries. getDeviceInfo joins the video records (V, VN, VK, VR), the
 * audio records (W, WI, WO) and the screen's R record. setChangeDeviceInfo picks a handler by the
 * key before the first colon, parses the values with values, and keeps a bounded history. When a
 * camera or sound change applies, it answers the sender with freshly read device information.
 */
#include "video/KVRDeviceInfoMaker.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/KVRLog.h"
#include "audio/KVRSoundCardDevice.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRVideoImage.h"

namespace {
std::string format(const char* fmt, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// The comma-separated values of a change record; nothing when any value is not a whole number. The
// record's own trailing comma leaves an empty last piece, which is no value.
std::optional<std::vector<int64_t>> values(const std::string& text) {
    std::vector<int64_t> out;
    size_t start = 0;
    // The loop runs one piece past the last comma. "10,1,200,0," yields 10, 1, 200 and 0, then
    // stops at the empty final piece; "10,,3" fails on its empty middle piece; an empty text gives
    // an empty list.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        start = end + 1;
        size_t i = 0;
        while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i]))) ++i;
        size_t last = piece.size();
        while (last > i && std::isspace(static_cast<unsigned char>(piece[last - 1]))) --last;
        if (i == last) {
            if (end == text.size()) break;  // the trailing comma's empty piece
            return std::nullopt;
        }
        bool negative = false;
        if (piece[i] == '-' || piece[i] == '+') negative = piece[i++] == '-';
        // A lone sign fails. At most 12 digits are read, so the accumulation stays far inside
        // int64_t.
        if (i == last || last - i > 12) return std::nullopt;
        int64_t v = 0;
        for (; i < last; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(piece[i]))) return std::nullopt;
            v = v * 10 + (piece[i] - '0');
        }
        out.push_back(negative ? -v : v);
    }
    return out;
}

bool inRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }
}  // namespace

KVRDeviceInfoMaker::KVRDeviceInfoMaker(std::shared_ptr<KVRCameraDevice> camera,
                                       std::shared_ptr<KVRSoundCardDevice> sound, KVRSize screen,
                                       std::function<void()> restartCamera, Reply reply)
    : camera_(std::move(camera)), sound_(std::move(sound)), screen_(screen), restartCamera_(std::move(restartCamera)),
      reply_(std::move(reply)) {}

// Drops every character that could split the name on the other side and keeps the rest in order,
// so a name made only of those characters comes out empty.
std::string KVRDeviceInfoMaker::recordSafe(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != '/' && c != ':' && c != ',' && c != 0x01 && c != 0x02 && c != 0x04 && c != 0x05) out += c;
    return out;
}

std::string KVRDeviceInfoMaker::getVideoDeviceInfo() const {
    // Without a camera registry the video part reports zero cameras, index -1 and size 0, with no
    // VN or VR records after it.
    const int64_t count = camera_ ? static_cast<int64_t>(camera_->count()) : 0;
    const int64_t index = camera_ ? camera_->camIndex() : -1;
    const int64_t width = camera_ ? camera_->camWidth() : 0;
    const int64_t height = camera_ ? camera_->camHeight() : 0;
    // Height goes in the high 16 bits and width in the low ones. For 640 × 480 that is 480 × 65536
    // + 640 = 31457920, the form setVideoDeviceInfo matches.
    const int64_t packed = (height % 65536) * 65536 + width % 65536;
    const int running = camera_ && !camera_->isPauseVideo() ? 1 : 0;
    const std::string v = format("V:%ld,%d,%ld,%ld,%ld,", static_cast<long>(count), running, static_cast<long>(index),
                                 static_cast<long>(packed), static_cast<long>(camera_ ? camera_->camFPS() : 0));
    std::string names;
    for (int64_t i = 0; i < count; ++i)
        if (auto info = camera_->getAt(i)) names += " /VN:" + recordSafe(info->name());
    std::string vr = "/VR:";
    // VR lists the packed size of each format of the selected camera, each followed by a comma; it
    // stays bare when no camera is selected.
    if (count > 0 && index >= 0)
        if (auto info = camera_->getAt(index))
            for (size_t f = 0; f < info->formatCount(); ++f)
                vr += format("%ld,", static_cast<long>(info->formatWORD(f)));
    return v + " " + names + " /VK:" + std::to_string(index) + " " + vr;
}

std::string KVRDeviceInfoMaker::getAudioDeviceInfo() const {
    // Keeps the same eight-value W layout with zeros, so the controller still finds every field.
    if (!sound_) return "/W:0,0,0,0,0,0,0,0,  ";
    // Maps 0.0..1.0 onto 0..255 and truncates: 0.5 gives 127. setAudioDeviceInfo divides by 255 to
    // go back.
    const auto volume = [](double v) { return static_cast<long>(std::trunc(v * 255.0)); };
    const std::string w =
        format("/W:%ld,%ld,%ld,%ld,%ld,%d,%ld,%d,", static_cast<long>(sound_->inputDeviceCount()),
               static_cast<long>(sound_->outputDeviceCount()), static_cast<long>(sound_->inputIndex()),
               static_cast<long>(sound_->outputIndex()), volume(sound_->getMicVolume()), sound_->isMicMute() ? 1 : 0,
               volume(sound_->getSpkVolume()), sound_->isSpkMute() ? 1 : 0);
    std::string inputs;
    for (const auto& d : sound_->inputDevices()) inputs += " /WI:" + recordSafe(d.name);
    std::string outputs;
    for (const auto& d : sound_->outputDevices()) outputs += " /WO:" + recordSafe(d.name);
    return w + " " + inputs + " " + outputs;
}

std::string KVRDeviceInfoMaker::getDeviceInfo() {
    const std::string screen =
        format("/R:0,0,0,%ld,%ld,", static_cast<long>(screen_.width), static_cast<long>(screen_.height));
    return getVideoDeviceInfo() + " " + getAudioDeviceInfo() + " " + screen;
}

void KVRDeviceInfoMaker::setChangeDeviceInfo(const std::string& senderID, const std::string& data) {
    // Data without a colon is all key, with an empty rest.
    const size_t colon = data.find(':');
    const std::string key = data.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : data.substr(colon + 1);
    std::optional<bool> ok;
    bool changed = true;
    if (key == "/WC")
        ok = setAudioDeviceInfo(senderID, rest);
    else if (key == "/VC")
        ok = setVideoDeviceInfo(senderID, rest);
    else if (key == "/VS")
        ok = setVideoDeviceOnOffInfo(senderID, rest);
    else if (key == "/RC") {
        // The RTC record is accepted but changes nothing, so it enters the history and is never
        // answered.
        ok = setRTCDeviceInfo(senderID, rest);
        changed = false;
    }
    // An unmatched key leaves ok empty; it is stored as failed and draws no reply.
    if (!ok) {
        KVRLog("Device change from %s ignored: unknown record", senderID.c_str());
        ok = false;
        changed = false;
    } else if (!*ok) {
        KVRLog("Device change %s from %s ignored: values missing or out of range", key.c_str(), senderID.c_str());
    }
    // Keeps at most kAppliedHistory entries, oldest dropped first, and only the first 64
    // characters of each record.
    if (applied_.size() == kAppliedHistory) applied_.erase(applied_.begin());
    applied_.push_back({senderID, data.substr(0, 64), *ok});
    if (*ok && changed && reply_) reply_(senderID, KVRClientCommandCode::DeviceChangeReport, getDeviceInfo());
}

bool KVRDeviceInfoMaker::setAudioDeviceInfo(const std::string&, const std::string& text) {
    const auto v = values(text);
    // Needs four values in order: mic volume, mic mute, speaker volume and speaker mute. Extra
    // values are ignored, and any out-of-range value rejects the record before anything is set.
    if (!v || v->size() < 4 || !sound_) return false;
    const auto& a = *v;
    if (!inRange(a[0], 0, 255) || !inRange(a[1], 0, 1) || !inRange(a[2], 0, 255) || !inRange(a[3], 0, 1)) return false;
    sound_->setMicVolume(static_cast<double>(a[0]) / 255.0);
    sound_->setMicMute(a[1] == 1);
    sound_->setSpkVolume(static_cast<double>(a[2]) / 255.0);
    sound_->setSpkMute(a[3] == 1);
    return true;
}

bool KVRDeviceInfoMaker::setVideoDeviceInfo(const std::string&, const std::string& text) {
    const auto v = values(text);
    if (!v || v->size() < 3 || !camera_) return false;
    const int64_t index = (*v)[0];
    const int64_t resolution = (*v)[1];
    const int64_t fps = (*v)[2];
    // Frame rates outside 1..30 and indexes past the camera count are refused before the camera is
    // touched.
    if (!inRange(fps, 1, 30) || index < 0 || index >= static_cast<int64_t>(camera_->count())) return false;
    const auto info = camera_->getAt(index);
    if (!info) return false;
    // The controller sends the packed size it read from the list; a small value is a position in the
    // camera's formats, as older controllers meant it. Either way only a listed format is taken.
    std::optional<std::pair<int64_t, int64_t>> size;
    for (size_t f = 0; f < info->formatCount(); ++f) {
        const int64_t packed = info->formatWORD(f);
        // A value of 65536 or more must equal a packed size: 31457920 gives width 640 and height
        // 480. A smaller value is a position, so 2 takes the third format. A zero entry is never
        // taken.
        const bool match = resolution >= 65536 ? packed == resolution : static_cast<int64_t>(f) == resolution;
        if (match && packed != 0) {
            size = std::pair<int64_t, int64_t>{packed & 0xFFFF, packed >> 16};
            break;
        }
    }
    // restartCamera_ runs only after setInfo has stored the new settings.
    if (!size || !kvr::videoSizeFits(size->first, size->second)) return false;
    camera_->setInfo(index, size->first, size->second, fps);
    if (restartCamera_) restartCamera_();
    return true;
}

bool KVRDeviceInfoMaker::setVideoDeviceOnOffInfo(const std::string&, const std::string& text) {
    const auto v = values(text);
    if (!v || v->empty() || !inRange((*v)[0], 0, 1) || !camera_) return false;
    camera_->pauseVideo((*v)[0] == 0);
    return true;
}

bool KVRDeviceInfoMaker::setRTCDeviceInfo(const std::string&, const std::string&) { return true; }
