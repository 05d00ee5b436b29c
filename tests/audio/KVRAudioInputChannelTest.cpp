// Capture and send: the speaking-right gate as the dispatcher pushes it, mute, frame counter across
// restarts, levels, failures.
#include <gtest/gtest.h>

#include <thread>

#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRSoundCardDevice.h"
#include "audio/KVRAudioTestSupport.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRDispatchTestSupport.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"

using namespace kvrtest;

namespace {
// Wires a synthetic backend producing a 0.5-amplitude 440 Hz tone, and a sound card device stored
// in a temporary folder, into a channel. The channel's frames go to collecting sender and recorder
// fakes, gated by a speaking right the test holds directly.
struct InputRig {
    KVRTempDir dir;
    std::shared_ptr<KVRSyntheticAudioBackend> backend =
        std::make_shared<KVRSyntheticAudioBackend>(KVRSyntheticAudioBackend::tone(440, 0.5));
    std::shared_ptr<KVRSoundCardDevice> device = std::make_shared<KVRSoundCardDevice>(backend, dir.str());
    std::shared_ptr<CollectingSender> sender = std::make_shared<CollectingSender>();
    std::shared_ptr<CollectingRecorder> recorder = std::make_shared<CollectingRecorder>();
    std::shared_ptr<KVRSpeakingRight> speaking = std::make_shared<KVRSpeakingRight>();
    // Declared after every member it takes, so they are already built when it is.
    KVRAudioInputChannel channel{backend, sender, speaking, device};

    InputRig() {
        // The frame counter and send queue are read through static calls, so each rig clears them
        // before its test.
        KVRAudioInputChannel::resetForTesting();
        // Allowed from the start so the basic send tests need no dispatcher.
        speaking->set(true);
        channel.setRecordSink(recorder);
        channel.setLocalUserID("me");
    }
    // Lets the send thread drain everything captured so far.
    void drain() {
        // The empty queue only shows the send thread took the last frame; the short sleep gives it
        // time to finish passing that frame on before counts are read.
        kvrtest::eventually([] { return KVRAudioInputChannel::queuedFrames() == 0; }, std::chrono::seconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};
}  // namespace

TEST(KVRAudioInputChannel, SendsNumberedFramesAndHonoursMute) {
    InputRig rig;
    ASSERT_TRUE(rig.channel.startAudio());
    // Each tick produces one captured frame.
    rig.backend->tick(2);
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.sender->count() >= 2; }));
    for (uint32_t i = 0; i < 2; ++i) {
        auto p = rig.sender->at(i);
        ASSERT_EQ(p.size(), 180u);
        // The counter starts at 1, the sequence at 1000 and the timestamp at 1000, advancing 160
        // per frame, matching the payload builder.
        EXPECT_EQ(le32(p, 0), i + 1);
        EXPECT_EQ(p[10] << 8 | p[11], int(1000 + i));
        EXPECT_EQ(uint32_t(p[12]) << 24 | p[13] << 16 | p[14] << 8 | p[15], 1000 + 160 * i);
        // A 0.5 sine averages 2/pi of its peak: level 31.
        EXPECT_NEAR(p[4], 31, 1);
    }
    // The recorder gets the same frames, tagged with the local user ID set in the rig.
    EXPECT_EQ(rig.recorder->count(), 2u);
    EXPECT_EQ(rig.recorder->frames[0].first, "me");

    rig.device->setMicMute(true);
    rig.backend->tick(3);
    rig.drain();
    EXPECT_EQ(rig.sender->count(), 2u);
    EXPECT_EQ(rig.recorder->count(), 2u);
    // Muted frames are neither sent, recorded nor counted, so the counter stays at 2 and the next
    // sent frame is number 3.
    EXPECT_EQ(KVRAudioInputChannel::frameCounter(), 2u);

    rig.device->setMicMute(false);
    rig.backend->tick(1);
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.sender->count() >= 3; }));
    EXPECT_EQ(le32(rig.sender->at(2), 0), 3u);
}

TEST(KVRAudioInputChannel, RefusedPermissionDropsQueuedFramesAndRestartKeepsCounter) {
    InputRig rig;
    ASSERT_TRUE(rig.channel.startAudio());
    rig.backend->tick(1);
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.sender->count() >= 1; }));
    // Frames captured while the right is refused are dropped rather than held for later, so the
    // queue ends empty.
    rig.speaking->set(false);
    rig.backend->tick(4);
    rig.drain();
    EXPECT_EQ(rig.sender->count(), 1u);
    EXPECT_EQ(KVRAudioInputChannel::queuedFrames(), 0u);

    rig.channel.stopAudio();
    // stopAudio closes the input and startAudio opens exactly one again; the static counter
    // survives the restart, so the next frame is number 2.
    EXPECT_EQ(rig.backend->openInputCount(), 0u);
    rig.speaking->set(true);
    ASSERT_TRUE(rig.channel.startAudio());
    EXPECT_EQ(rig.backend->openInputCount(), 1u);
    rig.backend->tick(1);
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.sender->count() >= 2; }));
    EXPECT_EQ(le32(rig.sender->at(1), 0), 2u);
}

TEST(KVRAudioInputChannel, StartFailsWithoutInputAndNeverSends) {
    InputRig rig;
    rig.backend->setFailOpen(true);
    // The backend refuses to open input, so startAudio reports failure and the ticks leave nothing
    // to send.
    EXPECT_FALSE(rig.channel.startAudio());
    rig.backend->tick(3);
    rig.drain();
    EXPECT_EQ(rig.sender->count(), 0u);
    rig.channel.stopAudio();  // harmless after a failed start
}

TEST(KVRAudioInputChannel, LevelOfKnownSignals) {
    // Builds one 160-sample frame of 16-bit little-endian PCM from a function of the sample index.
    auto frame = [](auto sample) {
        std::vector<uint8_t> f(320);
        for (size_t i = 0; i < 160; ++i) {
            auto v = static_cast<uint16_t>(static_cast<int16_t>(sample(i)));
            f[2 * i] = static_cast<uint8_t>(v);
            f[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        return f;
    };
    auto square = frame([](size_t i) { return i % 2 ? -32767 : 32767; });
    auto small = frame([](size_t i) { return i % 2 ? -328 : 328; });
    auto quiet = frame([](size_t) { return 0; });
    // Full-scale square gives 100, and 328 is about 1% of 32767, giving just over 1, in line with
    // the 2/pi figure in the send test; all zeros give 0, as does a 1-byte buffer, which is less
    // than one sample.
    EXPECT_DOUBLE_EQ(KVRAudioInputChannel::GetWaveDecibel(square.data(), 320), 100.0);
    EXPECT_EQ(static_cast<int>(KVRAudioInputChannel::GetWaveDecibel(small.data(), 320)), 1);
    EXPECT_DOUBLE_EQ(KVRAudioInputChannel::GetWaveDecibel(quiet.data(), 320), 0.0);
    EXPECT_DOUBLE_EQ(KVRAudioInputChannel::GetWaveDecibel(square.data(), 1), 0.0);
}

// The dispatcher pushes the conference state's answer when the client joins; the microphone only reads it.
TEST(KVRAudioInputChannel, SpeakingRightPushedAtJoinInSeminarAndConferenceRooms) {
    struct Case {
        const char* launch;
        const char* owner;
        int maxUsers;
        const char* audioSet;
        bool pushToTalk;
        bool allowed;
    } cases[] = {
        {" /UID:me /MST:9", "own", 30, "own|", false, false},    // seminar, not in the audio set
        {" /UID:me /MST:9", "own", 30, "own|me|", false, true},  // seminar, given the microphone
        {" /UID:own /MST:9", "own", 30, "", false, true},        // seminar owner
        {" /UID:me /MST:1", "own", 9, "", false, false},         // conference above 8: push-to-talk only
        {" /UID:me /MST:1", "own", 9, "", true, true},
        {" /UID:me /MST:1", "own", 8, "", false, true},  // conference of 8: everyone but monitors
        {" /UID:me /MST:1 /NTP:2", "own", 8, "", false, false},
    };
    for (const auto& c : cases) {
        // Global data is reset per case so one case's launch settings do not leak into the next.
        KVRGlobalData::sharedGlobalData()->resetForTesting();
        useConfig(c.launch);
        Room room(c.owner, c.maxUsers);
        room.state->setAudioIDs(c.audioSet);
        room.state->setPressedAudioSendKey(c.pushToTalk);
        KVRConferenceEventHandler d(std::make_shared<KVRManualRunLoop>(), std::make_shared<FakeControl>(),
                                    room.roomState(), nullptr);
        KVRAudioInputChannel channel(std::make_shared<KVRSyntheticAudioBackend>(), nullptr, d.speakingRight());
        // The channel reads the dispatcher's speakingRight, which stays refused until
        // startConference pushes the state's answer.
        EXPECT_FALSE(channel.isHasSendPermission()) << "nobody speaks before the join";
        d.startConference();
        // The last two cases differ only by the NTP value added to the launch.
        EXPECT_EQ(channel.isHasSendPermission(), c.allowed) << c.launch << " max " << c.maxUsers << " " << c.audioSet;
    }
}

// Frames are sent or held as the pushed right changes: a published state that hands the microphone over
// and takes it back, and the push-to-talk key in a large conference room.
TEST(KVRAudioInputChannel, FramesFollowTheRightAsTheStateChanges) {
    useConfig(" /UID:me /MST:9");
    Room room("own", 30);
    ASSERT_TRUE(room.state->setCurrConfInfo("", false));  // the owner holds every right
    KVRConferenceEventHandler d(std::make_shared<KVRManualRunLoop>(), std::make_shared<FakeControl>(), room.roomState(),
                                nullptr);
    InputRig rig;
    // A second channel using the rig's backend and sender but the dispatcher's right; rig.channel
    // itself is never started.
    KVRAudioInputChannel channel(rig.backend, rig.sender, d.speakingRight(), rig.device);
    d.startConference();
    ASSERT_TRUE(channel.startAudio());
    rig.backend->tick(2);
    rig.drain();
    // The local user holds no speaking right yet, so the first two frames are not sent.
    EXPECT_EQ(rig.sender->count(), 0u);

    // Copies the current state, changes only the audio set, and hands the dispatcher the layout
    // that the owner's published info decodes to, the way a state update would arrive.
    auto publish = [&](const char* audioIDs) {
        KVRCurrentConferenceInfo next(*room.state);
        next.setAudioIDs(audioIDs);
        auto alarm = KVRCurrentConferenceInfo::alarmLayoutFromPublished("own", next.getInfo());
        ASSERT_TRUE(alarm);
        d.changedCurrentConferenceInfo(*alarm);
    };
    publish("own|me|");
    rig.backend->tick(1);
    ASSERT_TRUE(kvrtest::eventually([&] { return rig.sender->count() >= 1; }));
    // Dropping me from the set takes the right back, so none of the three frames after it are
    // sent.
    publish("own|");
    rig.backend->tick(3);
    rig.drain();
    EXPECT_EQ(rig.sender->count(), 1u);
    channel.stopAudio();
}

TEST(KVRAudioInputChannel, PushToTalkKeyIsPushedToTheMicrophone) {
    useConfig(" /UID:me /MST:1");
    Room room("own", 9);
    KVRConferenceEventHandler d(std::make_shared<KVRManualRunLoop>(), std::make_shared<FakeControl>(), room.roomState(),
                                nullptr);
    d.startConference();
    EXPECT_FALSE(d.speakingRight()->allowed());
    room.state->setPressedAudioSendKey(true);
    // Each key change is followed by pushTalkStatusChanged, which pushes the new answer to the
    // speaking right.
    d.pushTalkStatusChanged();
    EXPECT_TRUE(d.speakingRight()->allowed());
    room.state->setPressedAudioSendKey(false);
    d.pushTalkStatusChanged();
    EXPECT_FALSE(d.speakingRight()->allowed());
}
