#pragma once
// The bot's video: the moving test pattern as its camera (its frame number coded in the picture, and
// the moment each frame was filmed logged when asked), and every remote participant's video through the
// client's own video wall, each tile decoding on its own thread; every nth picture a tile shows is
// saved as PNG when asked.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/KVRReportJson.h"
#include "platform/KVRRunLoop.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomViewDelegate.h"
#include "video/KVRVideoTile.h"

class KVRCameraDevice;
class KVRCameraInterface;
class KVRTestPatternCamera;
class KVRRemoteVideoSink;
class KVRVideoWall;
struct KVRRoomObjects;

class KVRBotVideo : public KVRRoomViewDelegate {
public:
    struct Options {
        bool send = false;
        std::string saveFolder;  // empty: nothing saved
        int saveEvery = 10;
        std::string frameTimes;  // empty: not logged
    };
    using LineOut = std::function<void(const std::string&)>;
    // How often the shown pictures are looked at (as the desktop wall repaints, at most 30 times a second).
    static constexpr std::chrono::milliseconds kRefreshInterval{20};

    // `camera` films at the rate and size `device` holds; both are the bot's (the device is also what
    // remote controllers see and change).
    KVRBotVideo(Options options, std::shared_ptr<KVRTestPatternCamera> camera, std::shared_ptr<KVRCameraDevice> device,
                LineOut line);
    ~KVRBotVideo() override;
    KVRBotVideo(const KVRBotVideo&) = delete;
    KVRBotVideo& operator=(const KVRBotVideo&) = delete;

    // Main thread. Builds the wall on the room and puts it behind the dispatcher as the video sink and
    // the room view that hears users come and go.
    void attach(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> loop);
    // In the room: the own tile (with the camera, when sending), every user already there, the refresh.
    void startConference();
    // The camera again at the device's size and rate (a controller changed them).
    bool restartCamera();
    // Stops the camera, then every tile. Idempotent.
    void stop();

    // What the dispatcher hands remote video to (the wall); none before attach.
    KVRRemoteVideoSink* videoSink() const;

    void addUser(const std::string& userID) override;
    void removeAtUser(const std::string& userID) override;

    // {"sent":N,"echoesDropped":N,"remote":{"<user>":{"tile":..,"payloads":..,"frames":..,"decoded":..,
    //  "skipped":..,"refused":..,"queueMax":..,"resyncs":..,"saved":..}}}
    kvr::ReportJson report() const;

    // A user id made safe as a file name prefix: anything outside [A-Za-z0-9._-] becomes '_', and a
    // leading '.' too, so a hostile id cannot point outside the folder.
    static std::string fileSafe(const std::string& userID);

private:
    struct Remote {
        int tile = -1;
        bool gone = false;         // left the room; `last` holds their counts
        KVRVideoTile::Stats base;  // the tile's counts when it took the user (tiles are reused)
        KVRVideoTile::Stats last;  // the latest counts, kept once the user has gone
        uint64_t shown = 0;
        uint64_t saved = 0;
    };
    void refresh();
    void takeStats(const std::string& userID, Remote& remote) const;
    void remember(const std::string& userID);
    void savePicture(const std::string& userID, uint64_t number, const KVRTilePicture& picture);

    Options options_;
    std::shared_ptr<KVRTestPatternCamera> camera_;
    std::shared_ptr<KVRCameraDevice> device_;
    LineOut line_;
    std::shared_ptr<KVRCameraInterface> interface_;  // when sending
    std::shared_ptr<KVRVideoWall> wall_;
    std::shared_ptr<KVRRunLoop> loop_;
    std::optional<KVRRunLoop::TimerId> refreshTimer_;
    std::weak_ptr<class KVRConferenceEventHandler> dispatcher_;
    std::shared_ptr<class KVRConferenceUserList> users_;
    bool stopped_ = false;

    mutable std::mutex remotesMutex_;  // the report may be asked for from the leave
    std::map<std::string, Remote> remotes_;

    std::mutex timesMutex_;
    std::FILE* times_ = nullptr;
    KVRDelegateRegistration registration_;
};
