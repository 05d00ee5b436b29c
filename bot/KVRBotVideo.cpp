#include "KVRBotVideo.h"

#include <filesystem>

#include "app/KVRLog.h"
#include "conference/KVRConferenceEventHandler.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRRelayVideoSink.h"
#include "room/KVRConferenceUserList.h"
#include "room/KVRRoomObjects.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"
#include "video/KVRPngWriter.h"
#include "video/KVRRemoteVideoReceivers.h"
#include "video/KVRVideoDataSender.h"
#include "video/KVRVideoWall.h"

KVRBotVideo::KVRBotVideo(Options options, std::shared_ptr<KVRTestPatternCamera> camera,
                         std::shared_ptr<KVRCameraDevice> device, LineOut line)
    : options_(std::move(options)), camera_(std::move(camera)), device_(std::move(device)), line_(std::move(line)) {
    if (!options_.saveFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options_.saveFolder, ec);
        if (ec && line_) line_("kelvara-bot: cannot create " + options_.saveFolder + ": " + ec.message());
    }
    if (options_.send && camera_ && device_) {
        interface_ = std::make_shared<KVRCameraInterface>(camera_, device_);
        // The pattern films at exactly the rate to send: each frame goes on as it is filmed, ungated, so
        // the rate asked for is the rate sent.
        interface_->setPassOnCapture(true);
        interface_->videoDataSender().setGateEnabled(false);
        if (!options_.frameTimes.empty()) {
            times_ = std::fopen(options_.frameTimes.c_str(), "w");
            if (!times_ && line_) line_("kelvara-bot: cannot write frame times to " + options_.frameTimes);
        }
        if (times_) {
            // One line a frame: its number and when it was filmed, in nanoseconds of the monotonic clock.
            camera_->setCaptureListener([this](uint32_t n, std::chrono::steady_clock::time_point filmed) {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(filmed.time_since_epoch());
                std::lock_guard lock(timesMutex_);
                if (!times_) return;
                std::fprintf(times_, "%u %lld\n", n, static_cast<long long>(ns.count()));
                std::fflush(times_);
            });
        }
    }
}

KVRBotVideo::~KVRBotVideo() {
    stop();
    if (auto d = dispatcher_.lock()) {
        d->setRemoteVideoSink(nullptr);
    }
}

std::string KVRBotVideo::fileSafe(const std::string& userID) { return KVRRemoteVideoReceivers::fileSafe(userID); }

void KVRBotVideo::attach(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> loop) {
    loop_ = std::move(loop);
    KVRVideoTileDevices tiles;
    if (interface_) {
        tiles.camera = interface_;
        if (room.relay) interface_->videoDataSender().setSink(std::make_shared<KVRRelayVideoSink>(room.relay));
    }
    // The bot's voice is its own (KVRBotAudio): the tiles neither send nor play any.
    wall_ = std::make_shared<KVRVideoWall>(room.room, std::move(tiles), nullptr);
    users_ = room.room.users;
    if (room.dispatcher) {
        dispatcher_ = room.dispatcher;
        room.dispatcher->setRemoteVideoSink(wall_);
        registration_ = room.dispatcher->hold(&KVRConferenceEventHandler::setDelegateLearningMainView, this);
    }
}

KVRRemoteVideoSink* KVRBotVideo::videoSink() const { return wall_.get(); }

void KVRBotVideo::startConference() {
    if (!wall_ || stopped_) return;
    if (camera_ && device_) camera_->setFramesPerSecond(static_cast<int>(device_->camFPS()));
    const bool own = wall_->startLocalVideo();
    if (interface_ && line_) {
        const int index = wall_->clientVideoView(wall_->localUserID());
        const bool sending = own && index >= 0 && !wall_->tile(index).cameraFailed();
        line_("kelvara-bot: video " + std::string(sending ? "sending" : "cannot start") + " test pattern " +
              std::to_string(device_->camWidth()) + "x" + std::to_string(device_->camHeight()) + " at " +
              std::to_string(device_->camFPS()) + " fps");
    }
    wall_->startRemoteVideo();
    if (users_)
        for (const auto& user : users_->arrUserList())
            if (user) remember(user->userID());
    if (loop_) refreshTimer_ = loop_->startTimer(kRefreshInterval, true, [this] { refresh(); });
}

bool KVRBotVideo::restartCamera() {
    if (camera_ && device_) camera_->setFramesPerSecond(static_cast<int>(device_->camFPS()));
    if (!wall_ || stopped_ || !interface_) return false;
    const bool ok = wall_->restartLocalCamera();
    if (line_)
        line_("kelvara-bot: camera " + std::string(ok ? "restarted" : "did not restart") + " at " +
              std::to_string(device_->camWidth()) + "x" + std::to_string(device_->camHeight()) + " " +
              std::to_string(device_->camFPS()) + " fps");
    return ok;
}

void KVRBotVideo::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (refreshTimer_ && loop_) loop_->cancelTimer(*refreshTimer_);
    refreshTimer_.reset();
    if (wall_) {
        {
            std::lock_guard lock(remotesMutex_);
            for (auto& [id, r] : remotes_) takeStats(id, r);
        }
        // The camera goes with the own tile; every tile is signalled before any is waited for.
        wall_->stopAll();
    }
    if (interface_) interface_->stop();
    std::lock_guard lock(timesMutex_);
    if (times_) std::fclose(times_);
    times_ = nullptr;
}

void KVRBotVideo::addUser(const std::string& userID) {
    if (!wall_ || stopped_) return;
    const auto alias = users_ ? users_->getAlias(userID) : std::nullopt;
    wall_->addUser(userID, alias.value_or(userID));
    remember(userID);
}

void KVRBotVideo::removeAtUser(const std::string& userID) {
    if (!wall_) return;
    {
        std::lock_guard lock(remotesMutex_);
        if (auto it = remotes_.find(userID); it != remotes_.end()) {
            takeStats(userID, it->second);
            it->second.gone = true;
        }
    }
    wall_->removeAtUser(userID);
}

void KVRBotVideo::remember(const std::string& userID) {
    const int index = wall_->clientVideoView(userID);
    if (index < 0 || wall_->tile(index).isLocal()) return;
    std::lock_guard lock(remotesMutex_);
    Remote& r = remotes_[userID];
    if (r.tile == index && !r.gone) return;
    r.tile = index;
    r.gone = false;
    r.base = wall_->tile(index).stats();
}

void KVRBotVideo::takeStats(const std::string& userID, Remote& r) const {
    if (r.tile < 0 || r.gone || !wall_) return;
    const KVRVideoTile& tile = wall_->tile(r.tile);
    if (tile.userID() != userID) return;
    const KVRVideoTile::Stats s = tile.stats();
    r.last = s;
    r.last.payloads -= r.base.payloads;
    r.last.handled -= r.base.handled;
    r.last.pictures -= r.base.pictures;
    r.last.skipped -= r.base.skipped;
    r.last.refused -= r.base.refused;
    r.last.overflows -= r.base.overflows;
}

void KVRBotVideo::refresh() {
    if (!wall_ || stopped_) return;
    for (int index : wall_->takeNewPictures()) {
        const KVRVideoTile& tile = wall_->tile(index);
        if (!tile.isAlive() || tile.isLocal()) continue;
        const std::string user = tile.userID();
        uint64_t number = 0;
        {
            std::lock_guard lock(remotesMutex_);
            auto it = remotes_.find(user);
            if (it == remotes_.end() || it->second.tile != index || it->second.gone) continue;
            number = ++it->second.shown;
            if (options_.saveFolder.empty() || number % static_cast<uint64_t>(options_.saveEvery) != 0) continue;
        }
        savePicture(user, number, tile.picture());
    }
}

void KVRBotVideo::savePicture(const std::string& userID, uint64_t number, const KVRTilePicture& picture) {
    if (picture.isNull() || picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height) return;
    std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        const uint32_t p = picture.pixels[i];
        rgb[i * 3] = static_cast<uint8_t>(p >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(p);
    }
    char name[32];
    std::snprintf(name, sizeof name, "_%06llu.png", static_cast<unsigned long long>(number));
    const auto path = std::filesystem::path(options_.saveFolder) / (fileSafe(userID) + name);
    if (!KVRPngWriter::write({rgb.data(), picture.width, picture.height, picture.width * 3}, path.string())) return;
    std::lock_guard lock(remotesMutex_);
    ++remotes_[userID].saved;
}

kvr::ReportJson KVRBotVideo::report() const {
    kvr::ReportJson out;
    out["sent"] = interface_ ? interface_->videoDataSender().framesSent() : 0;
    out["echoesDropped"] = wall_ ? wall_->echoesDropped() : 0;
    auto& remote = out["remote"] = kvr::ReportJson::object();
    std::lock_guard lock(remotesMutex_);
    for (const auto& [id, stored] : remotes_) {
        Remote r = stored;
        takeStats(id, r);
        const auto& s = r.last;
        // Keyed by the same file-safe name as the user's saved frames, so a test can match the two.
        remote[fileSafe(id)] = {{"tile", r.tile},         {"payloads", s.payloads}, {"frames", s.handled},
                                {"decoded", s.pictures},  {"skipped", s.skipped},   {"refused", s.refused},
                                {"queueMax", s.queueMax}, {"resyncs", s.overflows}, {"saved", r.saved}};
    }
    return out;
}
