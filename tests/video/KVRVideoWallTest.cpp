// The video wall on real encoded video: tiles given to users as they come and go, routing on the relay
// thread, decoding on each tile's thread, overflow and key-frame resync, stopping while decoding, the
// layout of hidden tiles, close-up bits, the user menus and their actions.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRAudioOutputChannel.h"
#include "audio/KVRAudioPayload.h"
#include "conference/KVRConferenceTestSupport.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRRelayPacket.h"
#include "relay/KVRVideoPayloadSink.h"
#include "support/KVREncodedPattern.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"
#include "video/KVRVideoDataSender.h"
#include "video/KVRVideoPayload.h"
#include "video/KVRVideoWall.h"

using kvrtest::eventually;

namespace {
using Payloads = kvrtest::VideoPayloads;

// The test pattern encoded as a sender sends it: frames 1..n, grouped by frame index.
std::map<uint32_t, Payloads> encodedFrames(int n, int width, int height) {
    // Each payload is parsed for its frame index, so a frame split over several payloads keeps
    // them in sending order under one key, and the map keeps frames in ascending index order.
    std::map<uint32_t, Payloads> byFrame;
    for (auto& p : kvrtest::encodedPattern(n, width, height))
        byFrame[kvr::video::parsePayload(p)->header.frameIndex].push_back(p);
    return byFrame;
}

// Both bounds are inclusive and the map is walked in index order, so flatten(frames, 2, 4) yields
// every payload of frames 2, 3 and 4 in sending order; the defaults take every frame.
Payloads flatten(const std::map<uint32_t, Payloads>& frames, uint32_t from = 0, uint32_t to = UINT32_MAX) {
    Payloads out;
    for (const auto& [i, ps] : frames)
        if (i >= from && i <= to) out.insert(out.end(), ps.begin(), ps.end());
    return out;
}

// The same payloads numbered `offset` frames later, as a sender that kept counting would send them.
Payloads renumbered(const Payloads& payloads, uint32_t offset) {
    // Works on a copy, so the caller's payloads keep their numbers; with an offset of 100, frame 3
    // goes out as frame 103, which keeps indices rising after an earlier stream of frames 1..5.
    Payloads out = payloads;
    for (auto& p : out) {
        // Only the frame index changes; the rest of the header is written back unchanged into the
        // payload in place.
        auto h = kvr::video::parsePayload(p)->header;
        h.frameIndex += offset;
        kvr::video::writeHeader(h, p);
    }
    return out;
}

// Looks only at the first payload of the frame, so the frame must not be empty.
bool isKey(const Payloads& frame) { return kvr::video::parsePayload(frame.front())->header.keyFrame == 1; }

// Records every call the wall makes so the tests can check them afterwards; `state` must be set
// before the wall calls setConferenceMode, which WallRig does in its constructor.
struct FakeHost : KVRVideoWallHost {
    std::vector<int64_t> modes;
    std::optional<std::string> closeUp;  // the close-up view, toggled as the room view does
    std::vector<std::pair<std::string, KVRClientCommandCode>> commands;
    int confInfoSent = 0;
    int adminChanges = 0;
    std::shared_ptr<KVRCurrentConferenceInfo> state;

    // The mode is also written into the room state, so later reads through the room see what the
    // wall asked for.
    bool setConferenceMode(int64_t mode) override {
        modes.push_back(mode);
        state->setConfMode(mode);
        return true;
    }
    bool sendConfInfo() override { return ++confInfoSent, true; }
    void changedAdmin() override { ++adminChanges; }
    // Toggles like a single view: with "u1" open, a call for "u1" or for no user closes it, a call
    // for "u2" switches to "u2", and a call for no user with nothing open does nothing.
    void enlargeVideo(const std::optional<std::string>& user, const std::optional<std::string>&) override {
        if (closeUp && (!user || closeUp == user))
            closeUp.reset();
        else if (user)
            closeUp = user;
    }
    bool isRunningEnlargeVideo(const std::string& user) override { return closeUp == user; }
    bool sendToClient(const std::string& user, KVRClientCommandCode cmd) override {
        commands.emplace_back(user, cmd);
        return true;
    }
};

// One wall in a fresh room, with a recording host and a synthetic audio backend whose open streams
// can be counted.
struct WallRig {
    kvrtest::Room room;
    FakeHost host;
    std::shared_ptr<KVRSyntheticAudioBackend> audio = std::make_shared<KVRSyntheticAudioBackend>();
    KVRVideoTileDevices devices;
    std::unique_ptr<KVRVideoWall> wall;

    // The local user "me" (a participant unless `launch` says otherwise) in a room owned by "own".
    explicit WallRig(const std::string& launch = " /UID:me /ALS:Me /NTP:0", KVRVideoTileDevices d = {})
        : room((kvrtest::useConfig(launch), "own")), devices(std::move(d)) {
        // The host shares the room's state, so modes it sets show up in `room.state`.
        host.state = room.state;
        // Voice output comes from the rig's own synthetic backend unless the caller supplied a
        // factory, which lets tests count open playback streams.
        if (!devices.makeVoiceOutput)
            devices.makeVoiceOutput = [this] { return std::make_shared<KVRAudioOutputChannel>(audio); };
        // Built last, after the host and devices it is given are ready.
        wall = std::make_unique<KVRVideoWall>(room.roomState(), devices, &host);
    }
    // Destroys the wall before the host and room it was given, so its tiles stop while those are
    // still alive.
    ~WallRig() { wall.reset(); }
    // Adds a record to the room's user list; the default alias is the id plus "-alias", which
    // startRemoteVideo is expected to put on the tile.
    void join(const std::string& id, const std::string& type = "0", const std::string& alias = "") {
        room.users->addUserEx(kvrtest::userRecord(id, type, alias.empty() ? id + "-alias" : alias));
    }
    // Pushes each payload through the wall's routing on the calling thread, in order.
    void feed(const std::string& user, const Payloads& payloads) {
        for (const auto& p : payloads) wall->receivedVideoPayload(user, p);
    }
    // Compares only the picture's size, not its content.
    bool shows(int index, int width, int height) {
        auto p = wall->tile(index).picture();
        return p.width == width && p.height == height;
    }
};

// Mean distance per channel between a tile picture and the pattern it should show.
double distance(const KVRTilePicture& pic, const KVRCameraFrame& ref) {
    // A size mismatch returns a distance far above any threshold used here, so such a picture
    // never matches.
    if (pic.width != ref.width || pic.height != ref.height) return 1e9;
    double sum = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            // Rows are addressed by bytesPerRow, not width times three, and the reference stores
            // three bytes per pixel that are compared with the picture's packed channels from the
            // high byte down.
            const uint8_t* r = ref.baseAddress() + y * ref.bytesPerRow + x * 3;
            const uint32_t p = pic.pixel(x, y);
            sum += std::abs(int((p >> 16) & 0xFF) - r[0]) + std::abs(int((p >> 8) & 0xFF) - r[1]) +
                   std::abs(int(p & 0xFF) - r[2]);
        }
    // The mean absolute difference per channel, from 0 to 255: every channel off by 6 gives 6.
    return sum / (3.0 * ref.width * ref.height);
}

// Decoding may lag the sends: the newest picture is one of the last few sent.
bool showsOneOf(const KVRTilePicture& pic, uint32_t from, uint32_t to, int width, int height) {
    // Renders each candidate from `from` to `to` inclusive; the threshold of 12 leaves room for
    // coding loss while telling the rendered frames apart.
    for (uint32_t n = from; n <= to; ++n)
        if (distance(pic, KVRTestPatternCamera::render(n, width, height)) < 12.0) return true;
    return false;
}
}  // namespace

TEST(KVRVideoWall, OwnerKeepsTileZeroOthersTakeTheLowestFreeTile) {
    WallRig rig;
    ASSERT_TRUE(rig.wall->startLocalVideo());
    // "me" joins as a participant, so tile 0 stays reserved and the lowest free tile is 1.
    EXPECT_EQ(rig.wall->clientVideoView("me"), 1) << "tile 0 waits for the owner";
    EXPECT_TRUE(rig.wall->tile(1).isLocal());
    EXPECT_FALSE(rig.wall->startLocalVideo()) << "the local user already has a tile";
    EXPECT_TRUE(rig.wall->addUser("u2", "Two"));
    EXPECT_TRUE(rig.wall->addUser("u3", "Three"));
    EXPECT_EQ(rig.wall->clientVideoView("u2"), 2);
    EXPECT_EQ(rig.wall->clientVideoView("u3"), 3);
    EXPECT_EQ(rig.wall->tile(3).alias(), "Three");
    // The owner goes to tile 0 even after other users have taken tiles 1 to 3.
    EXPECT_TRUE(rig.wall->addUser("own", "Owner"));
    EXPECT_EQ(rig.wall->clientVideoView("own"), 0);
    EXPECT_FALSE(rig.wall->addUser("me", "Me")) << "never a remote tile for the local user";

    // Freeing tile 2 moves no one, so u3 stays on 3 and the next user fills the gap.
    rig.wall->removeAtUser("u2");
    EXPECT_EQ(rig.wall->clientVideoView("u2"), -1);
    EXPECT_EQ(rig.wall->clientVideoView("u3"), 3) << "no compaction";
    EXPECT_TRUE(rig.wall->addUser("u4", "Four"));
    EXPECT_EQ(rig.wall->clientVideoView("u4"), 2) << "the freed tile in place";

    // Monitors get no tile; a full wall leaves the next user out.
    rig.join("mon", "101");
    EXPECT_FALSE(rig.wall->addUser("mon", "Mon"));
    // Sixty more joins take every free tile; the results are not checked, since later adds are
    // expected to fail.
    for (int i = 0; i < 60; ++i) rig.wall->addUser("x" + std::to_string(i), "X");
    EXPECT_EQ(rig.wall->idleClientVideoView("late"), -1);
    EXPECT_FALSE(rig.wall->addUser("late", "Late"));
    // Even with tile 0 free after the owner leaves, it is offered only to "own".
    rig.wall->removeAtUser("own");
    EXPECT_EQ(rig.wall->idleClientVideoView("late"), -1) << "tile 0 is the owner's only";
    EXPECT_EQ(rig.wall->idleClientVideoView("own"), 0);
}

TEST(KVRVideoWall, StartRemoteVideoAddsTheUserListAndSkipsMonitorsAndSelf) {
    WallRig rig;
    rig.join("me");
    rig.join("u1");
    rig.join("mon", "101");
    rig.join("own", "100");
    rig.wall->startLocalVideo();
    // Adds every user from the room's list, skipping the local user and the monitor; the owner
    // (type "100") lands on tile 0.
    rig.wall->startRemoteVideo();
    EXPECT_EQ(rig.wall->clientVideoView("me"), 1);
    EXPECT_EQ(rig.wall->clientVideoView("u1"), 2);
    EXPECT_EQ(rig.wall->clientVideoView("own"), 0);
    EXPECT_EQ(rig.wall->clientVideoView("mon"), -1);
    EXPECT_EQ(rig.wall->tile(2).alias(), "u1-alias");

    // The seminar layout has no wall, and a monitor shows no local tile.
    WallRig seminar(" /UID:me /NTP:0 /MST:9");
    seminar.join("u1");
    EXPECT_TRUE(seminar.wall->startLocalVideo());
    seminar.wall->startRemoteVideo();
    EXPECT_EQ(seminar.wall->clientVideoView("me"), -1);
    EXPECT_EQ(seminar.wall->clientVideoView("u1"), -1);
    WallRig monitor(" /UID:me /NTP:2");
    monitor.wall->startLocalVideo();
    EXPECT_EQ(monitor.wall->clientVideoView("me"), -1);
}

TEST(KVRVideoWall, RoutesEachUsersVideoToTheirTileAndDropsEchoAndStrangers) {
    WallRig rig;
    const auto frames = encodedFrames(8, 160, 120);
    rig.wall->startLocalVideo();
    rig.wall->addUser("u1", "One");
    rig.feed("u1", flatten(frames));
    // One frame short of all eight is enough, since decoding may still be on the last one.
    ASSERT_TRUE(eventually([&] { return rig.wall->tile(2).stats().pictures >= frames.size() - 1; }));
    EXPECT_TRUE(showsOneOf(rig.wall->tile(2).picture(), 5, 8, 160, 120));
    EXPECT_EQ(rig.wall->tile(2).stats().refused, 0u);
    // Lists the indexes of tiles with a picture not yet taken; the second call returns nothing
    // because the picture was already taken.
    const auto news = rig.wall->takeNewPictures();
    EXPECT_EQ(news, std::vector<int>{2});
    EXPECT_TRUE(rig.wall->takeNewPictures().empty()) << "once per picture";

    // The relay echoing our own video, and a user the list does not know yet: nothing shown.
    rig.feed("me", flatten(frames));
    rig.feed("ghost", flatten(frames));
    // Only the payloads of the local user count as echoes: the stranger's are dropped without
    // being counted, so the total is one stream's worth.
    EXPECT_EQ(rig.wall->echoesDropped(), flatten(frames).size());
    EXPECT_TRUE(rig.wall->tile(1).picture().isNull());
    EXPECT_EQ(rig.wall->tile(1).stats().payloads, 0u);
    // No routing reached tiles 3 and up, since only u1 has a tile.
    for (int i = 3; i < KVRVideoWall::kTileCount; ++i) EXPECT_EQ(rig.wall->tile(i).stats().payloads, 0u) << i;

    // Leaving clears the tile; a late push into the stopped tile is harmless.
    rig.wall->removeAtUser("u1");
    EXPECT_TRUE(rig.wall->tile(2).picture().isNull());
    const auto before = rig.wall->tile(2).stats().payloads;
    // Pushes straight into the tile, bypassing the wall's map, to check that the stopped tile
    // itself ignores it.
    rig.wall->tile(2).receivedVideoPayload("u1", flatten(frames).front());
    rig.feed("u1", flatten(frames));
    EXPECT_EQ(rig.wall->tile(2).stats().payloads, before);
    // The tile shows someone else now: a push meant for its former user (from a map read before the
    // change) is not theirs.
    rig.wall->addUser("u3", "Three");
    ASSERT_EQ(rig.wall->clientVideoView("u3"), 2);
    // The tile now belongs to u3 and ignores a payload tagged with its former user.
    rig.wall->tile(2).receivedVideoPayload("u1", flatten(frames).front());
    EXPECT_EQ(rig.wall->tile(2).stats().payloads, before);
}

TEST(KVRVideoWall, VoiceSetsTheMeterAndPlaysOnTheTilesOwnChannel) {
    WallRig rig;
    rig.wall->startLocalVideo();
    rig.wall->addUser("u1", "One");
    // Only u1's tile opens a playback stream; the local tile opens none.
    EXPECT_EQ(rig.audio->openOutputCount(), 1u) << "the remote tile's playback";
    std::array<uint8_t, KVRAudioPayload::kCodedFrameBytes> coded{};
    // Builds an audio payload that carries level 73 and a zero coded frame.
    const auto payload = KVRAudioPayload::build(1, 73, coded);
    auto voice = [&](const std::string& user) {
        // Wraps the voice in a relayed-audio packet whose sender is `user`, as the relay would
        // deliver it.
        return *KVRRelayPacket::encode(KVRRelayCommand::kRelayedAudio, 0, 12, user, payload);
    };
    EXPECT_TRUE(rig.wall->receivedAudioData(voice("u1")));
    EXPECT_EQ(rig.wall->tile(2).level(), 73);
    EXPECT_EQ(rig.wall->tile(2).meter(), 7);
    EXPECT_FALSE(rig.wall->receivedAudioData(voice("me"))) << "our own voice echoed";
    EXPECT_EQ(rig.wall->echoesDropped(), 1u);
    EXPECT_FALSE(rig.wall->receivedAudioData(voice("ghost")));
    // A datagram too short to hold a relay packet is refused.
    const std::vector<uint8_t> shortDatagram(20, 0);
    EXPECT_FALSE(rig.wall->receivedAudioData(shortDatagram));
    rig.wall->removeAtUser("u1");
    // Removing the user closes the tile's playback stream and resets its level to 0.
    EXPECT_EQ(rig.audio->openOutputCount(), 0u) << "the stream closes with the tile";
    EXPECT_EQ(rig.wall->tile(2).level(), 0);
}

// The local tile sends the microphone and shows its level; a camera or microphone that fails to open
// leaves the tile showing its user.
TEST(KVRVideoWall, LocalTileMeterFollowsTheMicrophoneAndSurvivesFailingDevices) {
    // Called before and after, so this test neither sees nor leaves behind the channel's test
    // state.
    KVRAudioInputChannel::resetForTesting();
    auto mic = std::make_shared<KVRSyntheticAudioBackend>(KVRSyntheticAudioBackend::tone(440, 0.5));
    // The speaking right is granted up front so the microphone's input can flow.
    auto right = std::make_shared<KVRSpeakingRight>();
    right->set(true);
    auto input = std::make_shared<KVRAudioInputChannel>(mic, nullptr, right);
    // A camera backend with no devices whose start always fails.
    struct NoCamera : KVRCameraBackend {
        std::vector<KVRCameraDescription> devices() override { return {}; }
        bool start(int, int, int, FrameCallback) override { return false; }
        void stop() override {}
        bool isRunning() const override { return false; }
    };
    KVRTempDir dir;
    auto noCamera = std::make_shared<NoCamera>();
    KVRVideoTileDevices devices;
    // The camera device's configuration lives in a temporary directory.
    devices.camera = std::make_shared<KVRCameraInterface>(
        noCamera, std::make_shared<KVRCameraDevice>(noCamera->devices(), dir.str() + "/cfg"));
    // Every request for voice input returns the same channel, so both rigs below share it.
    devices.voiceInput = [input] { return input; };
    {
        WallRig rig(" /UID:me /ALS:Me /NTP:0", devices);
        ASSERT_TRUE(rig.wall->startLocalVideo());
        KVRVideoTile& tile = rig.wall->tile(1);
        EXPECT_TRUE(tile.isAlive());
        // The tile stays alive with a failed camera and shows its user's alias instead.
        EXPECT_TRUE(tile.cameraFailed());
        EXPECT_EQ(tile.alias(), "Me");
        // Advances the synthetic microphone by three ticks so the tile receives input it can
        // measure.
        mic->tick(3);
        ASSERT_TRUE(eventually([&] { return tile.level() > 0; }));
        EXPECT_NEAR(tile.level(), 31, 1);
        EXPECT_EQ(tile.meter(), 3);
        // Removing the local user's tile closes the microphone stream.
        rig.wall->removeAtUser("me");
        EXPECT_EQ(mic->openInputCount(), 0u) << "the microphone stops with the tile";
    }
    // The second rig opens with both camera and microphone failing and still gets a live local
    // tile.
    mic->setFailOpen(true);
    WallRig rig(" /UID:me /ALS:Me /NTP:0", devices);
    EXPECT_TRUE(rig.wall->startLocalVideo());
    EXPECT_TRUE(rig.wall->tile(1).isAlive());
    KVRAudioInputChannel::resetForTesting();
}

TEST(KVRVideoWall, HiddenTilesKeepDecodingAndShowAtOnce) {
    // The local user is the owner, so u1..u5 take tiles 1..5 and tile 5 holds u5.
    WallRig rig(" /UID:own /ALS:Owner /NTP:1");
    rig.room.state->setClassScreenType(4);
    const auto frames = flatten(encodedFrames(5, 160, 120));
    rig.wall->startLocalVideo();
    for (int i = 1; i <= 5; ++i) rig.wall->addUser("u" + std::to_string(i), "U");
    for (int i = 1; i <= 5; ++i) rig.feed("u" + std::to_string(i), frames);
    // Returns a layout entry per tile index; under screen type 4, tile 3 is visible and tiles 4
    // and 5 are hidden.
    auto layout = rig.wall->changedScreenType();
    EXPECT_TRUE(layout[3].visible);
    EXPECT_FALSE(layout[4].visible);
    EXPECT_FALSE(layout[5].visible);
    EXPECT_EQ(layout[3].frame, (KVRRect{515, 278, 246, 186}));
    EXPECT_EQ(layout[3].picture, (KVRRect{1, 1, 246, 164}));
    // Hidden tile 5 still decodes to a picture of the sent size.
    ASSERT_TRUE(eventually([&] { return rig.shows(5, 160, 120); })) << "hidden tile 5 decodes";
    rig.room.state->setClassScreenType(13);
    layout = rig.wall->changedScreenType();
    EXPECT_TRUE(layout[5].visible);
    EXPECT_EQ(layout[5].frame, (KVRRect{0, 306, 166, 146}));
    // No frames are fed after the switch, so the picture shown now was decoded while the tile was
    // hidden.
    EXPECT_TRUE(rig.shows(5, 160, 120)) << "its picture is there without waiting for a key frame";
    // Screen type 13 hides the room background and type 7 shows it, read from the state without a
    // new layout call.
    EXPECT_FALSE(rig.wall->showsRoomBackground());
    rig.room.state->setClassScreenType(7);
    EXPECT_TRUE(rig.wall->showsRoomBackground());
}

TEST(KVRVideoWall, NewSizeReopensTheDecoderAndWaitsForAKeyFrame) {
    WallRig rig;
    rig.wall->addUser("u1", "One");
    // The local user has not started video, so u1 takes tile 1.
    rig.feed("u1", flatten(encodedFrames(5, 320, 240)));
    ASSERT_TRUE(eventually([&] { return rig.shows(1, 320, 240); }));

    const auto big = encodedFrames(25, 640, 480);
    uint32_t secondKey = 0;
    for (const auto& [i, ps] : big)
        if (i > 1 && isKey(ps) && !secondKey) secondKey = i;
    // Needs at least one delta frame between the two key frames to feed without a key frame.
    ASSERT_GT(secondKey, 2u);
    // The stream switches size, its first key frame lost.
    rig.feed("u1", renumbered(flatten(big, 2, secondKey - 1), 100));
    // Every fed frame is skipped: with secondKey at 10, frames 2..9 are fed and skipped reaches 8,
    // that is secondKey-2.
    ASSERT_TRUE(eventually([&] { return rig.wall->tile(1).stats().skipped >= secondKey - 2; }));
    EXPECT_TRUE(rig.shows(1, 320, 240)) << "nothing of the new size before its key frame";
    // From the key frame on, three more frames follow and the tile switches to the new size.
    rig.feed("u1", renumbered(flatten(big, secondKey, secondKey + 3), 100));
    ASSERT_TRUE(eventually([&] { return rig.shows(1, 640, 480); }));
}

TEST(KVRVideoWall, OverflowEmptiesTheQueueAndResumesAtTheNextKeyFrame) {
    WallRig rig;
    rig.wall->addUser("u1", "One");
    KVRVideoTile& tile = rig.wall->tile(1);
    const auto frames = encodedFrames(200, 320, 240);
    // Frames 1..4 start decoding and give a first picture.
    rig.feed("u1", flatten(frames, 1, 4));
    ASSERT_TRUE(eventually([&] { return tile.stats().pictures >= 1; }));
    // Baseline for the skipped frames seen before the gap.
    const auto skippedBefore = tile.stats().skipped;
    // Hold the picture (as a slow paint would): the decoder stalls at its next picture and the queue fills.
    uint32_t next = 5;
    tile.readPicture([&](const KVRTilePicture&) {
        // Stops at the first overflow: `next` is incremented after feeding, so next-1 is the frame
        // that overflowed and `next` is the first frame not fed.
        for (; next < 180 && tile.stats().overflows == 0; ++next) rig.feed("u1", frames.at(next));
    });
    // One overflow, and the queue reached exactly its limit before being emptied.
    EXPECT_EQ(tile.stats().overflows, 1u);
    EXPECT_EQ(tile.stats().queueMax, KVRVideoTile::kQueueLimit);
    // How many frames filled the queue depends on how far the decoder got first; only when the stream
    // resumes inside a group of pictures is there anything to skip before its key frame. The frame that
    // overflowed may itself be a key frame whose first payload emptied the queue: it then arrives whole.
    const bool resumesOnAKeyFrame = isKey(frames.at(next)) || isKey(frames.at(next - 1));
    // The rest comes no faster than the decoder takes it, so this gap stays the only one on a slow machine.
    for (auto it = frames.lower_bound(next); it != frames.end(); ++it) {
        rig.feed("u1", it->second);
        if (tile.stats().queued > KVRVideoTile::kQueueLimit / 2)
            ASSERT_TRUE(eventually([&] { return tile.stats().queued < KVRVideoTile::kQueueLimit / 4; }));
    }
    // Frames 196..200 are the last ones, so this shows the decoder caught up to the end of the
    // stream.
    ASSERT_TRUE(eventually([&] { return showsOneOf(tile.picture(), 196, 200, 320, 240); }))
        << "decoding resumed and caught up";
    EXPECT_EQ(tile.stats().overflows, 1u);
    // Skipping is checked only when the stream resumed inside a group of pictures.
    if (!resumesOnAKeyFrame) {
        EXPECT_GT(tile.stats().skipped, skippedBefore)
            << "frames after the gap wait for a key frame (resumed at " << next << ")";
    }
    // No payload was refused as belonging to another user.
    EXPECT_EQ(tile.stats().refused, 0u);
}

TEST(KVRVideoWall, StopWhileDecodingWithTheRelayStillPushing) {
    WallRig rig(" /UID:own /NTP:1");
    const auto frames = flatten(encodedFrames(20, 640, 480));
    // The local owner keeps tile 0 without starting video, so u1..u12 take tiles 1..12.
    for (int i = 1; i <= 12; ++i) rig.wall->addUser("u" + std::to_string(i), "U");
    std::atomic<bool> done{false};
    // The relay thread keeps pushing a stream to every user while the main thread stops and restarts tiles.
    std::thread relay([&] {
        for (uint32_t round = 0; !done; ++round) {
            // Each round renumbers the 20 frames by another 100, so indices keep rising from round
            // to round.
            const auto stream = renumbered(frames, round * 100);
            // `done` is checked between payloads, so the thread stops mid-round once it is set.
            for (size_t p = 0; p < stream.size() && !done; ++p)
                for (int i = 1; i <= 12; ++i) rig.wall->receivedVideoPayload("u" + std::to_string(i), stream[p]);
        }
    });
    // Waits until tile 3 has received more than 100 payloads, so its decoder is busy when the
    // changes below happen.
    ASSERT_TRUE(eventually([&] { return rig.wall->tile(3).stats().payloads > 100; }));
    rig.wall->removeAtUser("u3");
    // Re-adding u3 while the relay pushes gives back tile 3, the lowest free one.
    rig.wall->addUser("u3", "Again");
    EXPECT_EQ(rig.wall->clientVideoView("u3"), 3);
    // Stops every tile while pushes are still arriving; each must end dead and blank regardless.
    rig.wall->stopAll();
    for (int i = 0; i < KVRVideoWall::kTileCount; ++i) {
        EXPECT_FALSE(rig.wall->tile(i).isAlive()) << i;
        EXPECT_TRUE(rig.wall->tile(i).picture().isNull()) << i;
    }
    // The relay is stopped only after the checks, and joined before the rig it captures by
    // reference is destroyed.
    done = true;
    relay.join();
}

TEST(KVRVideoWall, CloseUpSetsAndClearsTheRoomsBits) {
    WallRig rig(" /UID:own /NTP:1");
    rig.wall->startLocalVideo();
    rig.wall->addUser("u1", "One");
    // Starts with bits 0x10 and 0x02 set.
    rig.room.state->setConfMode(0x12);
    // Sets 0x20 and clears 0x10: 0x12 becomes 0x02 | 0x20 = 0x22, and the room records u1 as the
    // close-up.
    rig.wall->enlargeVideo("u1");
    EXPECT_EQ(rig.host.modes.back(), 0x22) << "0x20 set, 0x10 cleared";
    EXPECT_EQ(rig.room.state->getEnlargeVideoID(), "u1");
    EXPECT_EQ(rig.host.closeUp, "u1");
    // The same user again turns the close-up off: 0x22 becomes 0x02, and 0x10 does not come back.
    rig.wall->enlargeVideo("u1");
    EXPECT_EQ(rig.host.modes.back(), 0x02);
    EXPECT_EQ(rig.room.state->getEnlargeVideoID(), "");
    EXPECT_FALSE(rig.host.closeUp);

    // The user of the close-up leaves: the view closes and the bit goes.
    rig.wall->enlargeVideo("u1");
    rig.wall->removeAtUser("u1");
    EXPECT_EQ(rig.host.modes.back(), 0x02);
    EXPECT_EQ(rig.room.state->getEnlargeVideoID(), "");
    EXPECT_FALSE(rig.host.closeUp);
    // Someone else leaving leaves a close-up alone.
    rig.wall->addUser("u2", "Two");
    rig.wall->enlargeVideo("own");
    // Counts the mode changes so far, to show that u2 leaving causes none.
    const auto modes = rig.host.modes.size();
    rig.wall->removeAtUser("u2");
    EXPECT_EQ(rig.host.modes.size(), modes);
    EXPECT_EQ(rig.host.closeUp, "own");
}

TEST(KVRVideoWall, UserMenusByRole) {
    // One expected outcome per role: the chair entry's title on u1, whether the chair entry is
    // enabled on u1 and on the owner, whether close-up and remote control are enabled, and whether
    // kicking out is enabled.
    struct Expect {
        const char* role;
        const char* launch;
        std::string admin;
        const char* chairTitleOnU1;
        bool chairOnU1, chairOnOwner, control, kick;
    };
    const Expect table[] = {
        {"owner", " /UID:own /NTP:1", "", "IDS_CONF_CHAIR_GRANT", true, false, true, true},
        {"owner, u1 chair", " /UID:own /NTP:1", "u1", "IDS_CONF_CHAIR_CANCEL", true, false, true, true},
        {"chair", " /UID:me /NTP:0", "me", "IDS_RQST_CONF_CHAIR", false, false, true, false},
        {"other", " /UID:me /NTP:0", "", "IDS_RQST_CONF_CHAIR", false, true, false, false},
    };
    // Each row gets a fresh rig, with the admin set before any tile exists.
    for (const Expect& e : table) {
        SCOPED_TRACE(e.role);
        WallRig rig(e.launch);
        rig.room.state->setAdminID(e.admin);
        rig.wall->startLocalVideo();
        rig.wall->addUser("u1", "One");
        // When the local user is not the owner, the owner gets a tile so their menu can be
        // checked.
        if (std::string(e.launch).find("/UID:own") == std::string::npos) rig.wall->addUser("own", "Owner");

        const auto local = rig.wall->userMenu(rig.wall->localUserID());
        ASSERT_TRUE(local);
        EXPECT_TRUE(local->local);
        const std::vector<KVRUserMenuItem> localItems{
            {0, "IDS_CAMERA_SET", true, false, false}, {1, "IDS_LEARNING_STATUS", true, false, true},
            {2, "IDS_VIDEO_STOP", true, false, false}, {3, "IDS_VIDEO_CLOSEUP", e.control, false, false},
            {4, "IDS_VIDEO_POPUP", true, false, true}, {5, "IDS_AFTER_DEVICE_CHECK", true, false, false},
        };
        // Whole entries are compared: the close-up entry on the local tile follows the role's
        // control right.
        EXPECT_EQ(local->items, localItems);

        const auto remote = rig.wall->userMenu("u1");
        ASSERT_TRUE(remote);
        EXPECT_FALSE(remote->local);
        const std::vector<KVRUserMenuItem> remoteItems{
            {0, "IDS_FILE_SEND", false, false, false},       {1, "IDS_MESSAGE_SEND", true, false, true},
            {2, e.chairTitleOnU1, e.chairOnU1, false, true}, {3, "IDS_VIDEO_CLOSEUP", e.control, false, false},
            {4, "IDS_VIDEO_POPUP", true, false, true},       {5, "IDS_RMT_DEVICE_CTRL", e.control, false, false},
            {6, "IDS_KICK_OUT", e.kick, false, false},
        };
        // Close-up and remote device control follow the control right, and only the owner may kick
        // out.
        EXPECT_EQ(remote->items, remoteItems);
        if (rig.wall->localUserID() != "own") {
            EXPECT_EQ(rig.wall->userMenu("own")->items[2].enabled, e.chairOnOwner);
        }
        // A user without a tile gets no menu.
        EXPECT_FALSE(rig.wall->userMenu("nobody"));
    }
    // A monitor opens no menu.
    WallRig monitor(" /UID:me /NTP:2");
    monitor.wall->addUser("u1", "One");
    EXPECT_FALSE(monitor.wall->userMenu("u1"));
}

TEST(KVRVideoWall, MenuActions) {
    KVRTempDir dir;
    // A test pattern camera whose frames the test delivers one at a time; its device configuration
    // lives in a temporary directory.
    auto backend = std::make_shared<KVRTestPatternCamera>(0);
    auto cameraDevice = std::make_shared<KVRCameraDevice>(backend->devices(), dir.str() + "/cfg");
    KVRVideoTileDevices devices;
    devices.camera = std::make_shared<KVRCameraInterface>(backend, cameraDevice);
    {
        // The local user is the owner, so the local tile and its preview are on tile 0.
        WallRig rig(" /UID:own /NTP:1", devices);
        rig.wall->startLocalVideo();
        rig.wall->addUser("u1", "One");
        using enum KVRUserMenuFollowUp;
        // The local camera: running, previewed into the owner's tile; pausing ticks the entry.
        EXPECT_TRUE(backend->isRunning());
        // One delivered frame is enough for a preview picture on tile 0.
        backend->deliverFrame();
        ASSERT_TRUE(eventually([&] { return !rig.wall->tile(0).picture().isNull(); }));
        // The local entry 2 pauses the camera, needs no follow-up, and is then shown ticked.
        EXPECT_EQ(rig.wall->menuAction("own", 2), None);
        EXPECT_TRUE(cameraDevice->isPauseVideo());
        EXPECT_TRUE(rig.wall->userMenu("own")->items[2].ticked);
        // The camera setting entry leaves the dialog to the caller, which then restarts the
        // camera.
        EXPECT_EQ(rig.wall->menuAction("own", 0), CameraSetting);
        EXPECT_TRUE(rig.wall->restartLocalCamera());
        EXPECT_EQ(rig.wall->menuAction("own", 3), None);
        EXPECT_TRUE(rig.wall->userMenu("own")->items[3].ticked) << "the local close-up runs";
        EXPECT_EQ(rig.wall->menuAction("own", 5), ClearDeviceCheck);

        // The owner grants the chair, then takes it back.
        EXPECT_EQ(rig.wall->menuAction("u1", 2), None);
        EXPECT_EQ(rig.room.state->getAdminID(), "u1");
        EXPECT_EQ(rig.wall->menuAction("u1", 2), None);
        EXPECT_EQ(rig.room.state->getAdminID(), "own");
        EXPECT_EQ(rig.host.confInfoSent, 2);
        EXPECT_EQ(rig.host.adminChanges, 2);
        // A disabled entry does nothing.
        EXPECT_EQ(rig.wall->menuAction("u1", 0), None) << "disabled";
        EXPECT_EQ(rig.wall->menuAction("u1", 5), RemoteDeviceControl);
        EXPECT_EQ(rig.wall->menuAction("u1", 6), KickoutConfirm);
        // Kicking out sends one Kickout command to u1.
        EXPECT_TRUE(rig.wall->kickout("u1"));
        ASSERT_EQ(rig.host.commands.size(), 1u);
        EXPECT_EQ(rig.host.commands[0], std::pair(std::string("u1"), KVRClientCommandCode::Kickout));
        // Stopping all tiles stops the local camera too.
        rig.wall->stopAll();
        EXPECT_FALSE(backend->isRunning());
    }
    // A participant asks the owner for the chair (command 3), and may not close up or kick out.
    WallRig rig;
    rig.wall->addUser("own", "Owner");
    rig.wall->addUser("u1", "One");
    // Entry 2 on the owner's tile sends the owner a chair request and needs no follow-up.
    EXPECT_EQ(rig.wall->menuAction("own", 2), KVRUserMenuFollowUp::None);
    ASSERT_EQ(rig.host.commands.size(), 1u);
    EXPECT_EQ(rig.host.commands[0], std::pair(std::string("own"), KVRClientCommandCode::ChairRequest));
    EXPECT_EQ(rig.wall->menuAction("u1", 2), KVRUserMenuFollowUp::None) << "only on the owner's tile";
    // Close-up is disabled for a participant, so no mode is set.
    EXPECT_EQ(rig.wall->menuAction("u1", 3), KVRUserMenuFollowUp::None);
    EXPECT_TRUE(rig.host.modes.empty());
    // Kicking out is disabled too, so no second command goes out.
    EXPECT_EQ(rig.wall->menuAction("u1", 6), KVRUserMenuFollowUp::None);
    EXPECT_EQ(rig.host.commands.size(), 1u);
}
