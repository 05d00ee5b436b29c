#include "KVRBotVideo.h"

#include <filesystem>

#include "app/KVRLog.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRRelayPacket.h"
#include "relay/KVRRelayServer.h"
#include "relay/KVRRelayVideoSink.h"
#include "relay/KVRVideoDataSender.h"
#include "relay/KVRVideoPayload.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"
#include "video/KVRVideoReceiver.h"

KVRBotVideo::KVRBotVideo(Options options, std::string ownUserID, LineOut line)
    : options_(std::move(options)), ownUserID_(std::move(ownUserID)), line_(std::move(line)),
      receivers_({ownUserID_, options_.saveFolder, options_.saveEvery, options_.queueLimit, options_.remoteLimit}) {
    if (!options_.saveFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options_.saveFolder, ec);
        if (ec && line_) line_("kelvara-bot: cannot create " + options_.saveFolder + ": " + ec.message());
    }
}

KVRBotVideo::~KVRBotVideo() { stop(); }

bool KVRBotVideo::startSending(const std::shared_ptr<KVRRelayServer>& relay) {
    if (!options_.send || interface_) return interface_ != nullptr;
    camera_ = std::make_shared<KVRTestPatternCamera>(std::max(options_.fps, 1) * 2);
    // No settings file: a bot's choice is its command line, and it must not touch a person's settings.
    device_ = std::make_shared<KVRCameraDevice>(camera_->devices(), std::string());
    device_->setInfo(0, options_.width, options_.height, options_.fps);
    interface_ = std::make_shared<KVRCameraInterface>(camera_, device_);
    interface_->videoDataSender().setSink(std::make_shared<KVRRelayVideoSink>(relay));
    const bool ok = interface_->start();
    if (line_)
        line_("kelvara-bot: video " + std::string(ok ? "sending" : "cannot start") + " test pattern " +
              std::to_string(options_.width) + "x" + std::to_string(options_.height) + " at " +
              std::to_string(options_.fps) + " fps");
    return ok;
}

void KVRBotVideo::receivedVideoData(std::span<const uint8_t> datagram) {
    if (stopped_) return;
    auto decoded = KVRRelayPacket::decode(datagram);
    if (!decoded) {
        if (++refusedDatagrams_ <= 10)
            KVRLog("bot video: dropped a video datagram of %zu bytes (%s)", datagram.size(), decoded.reason().c_str());
        return;
    }
    receivers_.receivedVideoPayload(decoded->header.userID, decoded->payload);
}

void KVRBotVideo::stop() {
    // The camera first, so nothing more is sent while the room is being left.
    if (interface_) interface_->stop();
    stopped_ = true;
    receivers_.stop();
}

kvr::ReportJson KVRBotVideo::report() const {
    kvr::ReportJson out;
    out["sent"] = interface_ ? interface_->videoDataSender().framesSent() : 0;
    out["malformed"] = refusedDatagrams_.load();
    auto& remote = out["remote"] = kvr::ReportJson::object();
    for (const auto& [id, r] : receivers_.stats()) {
        // Keyed by the same file-safe name as the user's saved frames, so a test can match the two.
        remote[fileSafe(id)] = {{"payloads", r.payloads}, {"frames", r.frames},   {"decoded", r.decoded},
                                {"skipped", r.skipped},   {"refused", r.refused}, {"queueDropped", r.queueDropped},
                                {"saved", r.saved}};
    }
    return out;
}
