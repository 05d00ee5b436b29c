// The seminar layout's single tile: it follows the sub-room's owner (local camera or the owner's decoded
// video), drops our own echo and everyone else's video, plays the voices of those who may speak, and
// owns the microphone for the conference's length.
#include <gtest/gtest.h>

#include <map>

#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRAudioOutputChannelManager.h"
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
#include "video/KVRSeminarVideo.h"
#include "video/KVRVideoDataSender.h"

using kvrtest::eventually;

namespace {
// Each rig owns one room, a silent speaker backend, a microphone backend feeding a 440 Hz tone, a
// playback manager on that speaker, a test-pattern camera and the seminar video built from them.
// Our own user is "me", with alias "Me".
struct SeminarRig {
    kvrtest::Room room;
    std::shared_ptr<KVRSyntheticAudioBackend> speaker = std::make_shared<KVRSyntheticAudioBackend>();
    std::shared_ptr<KVRSyntheticAudioBackend> mic =
        std::make_shared<KVRSyntheticAudioBackend>(KVRSyntheticAudioBackend::tone(440, 0.5));
    std::shared_ptr<KVRAudioOutputChannelManager> playback = std::make_shared<KVRAudioOutputChannelManager>(speaker);
    KVRTempDir dir;
    std::shared_ptr<KVRTestPatternCamera> cameraBackend = std::make_shared<KVRTestPatternCamera>(0);
    std::unique_ptr<KVRSeminarVideo> video;

    explicit SeminarRig(const std::string& owner)
        : room((kvrtest::useConfig(" /UID:me /ALS:Me /NTP:0 /MST:9"), owner)) {
        // The static state of the input channel is cleared so that the counts from one rig do not
        // reach the next.
        KVRAudioInputChannel::resetForTesting();
        // The speaking right starts granted, so the channel made from the microphone may send.
        auto right = std::make_shared<KVRSpeakingRight>();
        right->set(true);
        KVRSeminarVideoDevices d;
        d.tile.camera = std::make_shared<KVRCameraInterface>(
            cameraBackend, std::make_shared<KVRCameraDevice>(cameraBackend->devices(), dir.str() + "/cfg"));
        // The factory creates a new input channel on the same microphone backend each time the
        // video asks for one.
        d.voiceInput = [this, right] { return std::make_shared<KVRAudioInputChannel>(mic, nullptr, right); };
        d.playback = playback;
        video = std::make_unique<KVRSeminarVideo>(room.roomState(), std::move(d));
    }
    // The video is released before the static reset, so its microphone channel is gone when the
    // state is cleared.
    ~SeminarRig() {
        video.reset();
        KVRAudioInputChannel::resetForTesting();
    }
    // Every joined user gets the alias id + "-alias", which the alias checks rely on.
    void join(const std::string& id) { room.users->addUserEx(kvrtest::userRecord(id, "0", id + "-alias")); }
    // Changing the owner alone does not move the tile; allocVideoOwner must follow it.
    void setOwner(const std::string& owner) {
        room.rooms->setOwnerID(owner);
        video->allocVideoOwner();
    }
    // Builds a relayed audio packet from `user` that carries `level` and a zeroed coded frame.
    std::vector<uint8_t> voice(const std::string& user, uint8_t level) {
        std::array<uint8_t, KVRAudioPayload::kCodedFrameBytes> coded{};
        return *KVRRelayPacket::encode(KVRRelayCommand::kRelayedAudio, 0, 12, user,
                                       KVRAudioPayload::build(1, level, coded));
    }
};
}  // namespace

TEST(KVRSeminarVideo, TileFollowsTheOwnerAndShowsOnlyTheirVideo) {
    SeminarRig rig("own");
    rig.video->start();
    EXPECT_FALSE(rig.video->tile().isAlive()) << "the owner is not in the user list yet";
    const auto payloads = kvrtest::encodedPattern(6, 160, 120);
    for (const auto& p : payloads) rig.video->receivedVideoPayload("own", p);
    // All six payloads are dropped because the owner is still unknown.
    EXPECT_EQ(rig.video->tile().stats().payloads, 0u) << "video before the user list knows them is dropped";

    rig.join("own");
    rig.join("u1");
    // The tile picks up the owner only when allocVideoOwner runs after the joins.
    rig.video->allocVideoOwner();
    ASSERT_TRUE(rig.video->tile().isAlive());
    EXPECT_FALSE(rig.video->tile().isLocal());
    EXPECT_EQ(rig.video->tile().alias(), "own-alias");
    for (const auto& p : payloads) {
        rig.video->receivedVideoPayload("u1", p);  // not the owner
        rig.video->receivedVideoPayload("me", p);  // the relay's echo of ours
        rig.video->receivedVideoPayload("own", p);
    }
    // Decoding runs apart from this thread, so the test waits until at least 4 of the 6 pictures
    // arrive.
    ASSERT_TRUE(eventually([&] { return rig.video->tile().stats().pictures >= 4; }));
    EXPECT_EQ(rig.video->tile().stats().payloads, payloads.size());
    // Only the payloads sent as "me" count as echoes; those from "u1" are dropped without being
    // counted.
    EXPECT_EQ(rig.video->echoesDropped(), payloads.size());
    EXPECT_EQ(rig.video->tile().picture().width, 160);

    // We become the owner: the tile shows our camera; then the owner leaves the sub-room to nobody.
    rig.setOwner("me");
    EXPECT_TRUE(rig.video->tile().isLocal());
    EXPECT_EQ(rig.video->tile().alias(), "Me");
    // The camera runs only while the tile is local.
    EXPECT_TRUE(rig.cameraBackend->isRunning());
    rig.setOwner("own");
    EXPECT_FALSE(rig.video->tile().isLocal());
    EXPECT_FALSE(rig.cameraBackend->isRunning()) << "the camera stops with the local tile";
    rig.room.users->removeAtUser("own");
    rig.video->allocVideoOwner();
    EXPECT_FALSE(rig.video->tile().isAlive());

    // After stop, allocVideoOwner no longer brings the tile back, even with the owner present.
    rig.video->stop();
    rig.join("own");
    rig.video->allocVideoOwner();
    EXPECT_FALSE(rig.video->tile().isAlive()) << "nothing is shown outside the conference";
}

TEST(KVRSeminarVideo, PlaysTheOwnerAndTheSpeakersOnlyAndDropsBadVoice) {
    SeminarRig rig("own");
    rig.join("own");
    rig.join("u1");
    rig.join("u2");
    // Only u1 holds the speaking permission, so start opens playback for the owner and u1, and not
    // for u2.
    rig.room.state->setAudioIDs("u1");
    rig.video->start();
    auto users = rig.playback->users();
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"own", "u1"}));

    EXPECT_TRUE(rig.video->receivedAudioData(rig.voice("own", 64)));
    // A level of 64 shows as 6 on the meter.
    EXPECT_EQ(rig.video->tile().meter(), 6) << "the owner's level on the tile's meter";
    EXPECT_TRUE(rig.video->receivedAudioData(rig.voice("u1", 20)));
    EXPECT_EQ(rig.video->tile().meter(), 6) << "another speaker's level is not the owner's";
    EXPECT_FALSE(rig.video->receivedAudioData(rig.voice("u2", 50))) << "u2 may not speak";
    EXPECT_FALSE(rig.video->receivedAudioData(rig.voice("me", 50)));
    EXPECT_EQ(rig.video->echoesDropped(), 1u);
    // Buffers of 0, 7 and 33 bytes of 0xFF are each refused.
    for (size_t n : {size_t(0), size_t(7), size_t(33)}) {
        const std::vector<uint8_t> garbage(n, 0xFF);
        EXPECT_FALSE(rig.video->receivedAudioData(garbage)) << n;
    }

    // The permission moves from u1 to u2.
    rig.room.state->setAudioIDs("u2");
    // The new permission takes effect only after changedAudioPermission.
    rig.video->changedAudioPermission();
    EXPECT_TRUE(rig.video->receivedAudioData(rig.voice("u2", 50)));
    EXPECT_FALSE(rig.video->receivedAudioData(rig.voice("u1", 50)));
    rig.video->stop();
    EXPECT_TRUE(rig.playback->users().empty()) << "every playback stream closes at the end";
}

TEST(KVRSeminarVideo, OwnsTheMicrophoneAndShowsItsLevelOnlyOnItsOwnTile) {
    SeminarRig rig("me");
    rig.video->start();
    ASSERT_TRUE(rig.video->isVoiceStarted());
    // Starting opens the microphone exactly once.
    EXPECT_EQ(rig.mic->openInputCount(), 1u);
    ASSERT_TRUE(rig.video->tile().isLocal());
    // The synthetic microphone is advanced by 3 before waiting for a level to appear.
    rig.mic->tick(3);
    ASSERT_TRUE(eventually([&] { return rig.video->tile().level() > 0; }));

    // Someone else owns the room now: the microphone stays (we may still speak), our level does not
    // show on their tile.
    rig.join("own");
    rig.setOwner("own");
    rig.mic->tick(3);
    // Our microphone level is not shown on another owner's tile.
    EXPECT_EQ(rig.video->tile().level(), 0);
    EXPECT_EQ(rig.mic->openInputCount(), 1u);
    rig.video->stop();
    // Stopping closes the microphone.
    EXPECT_EQ(rig.mic->openInputCount(), 0u);
}
