// Playback channels: silence when idle, the backlog rule, mute, header flag, hostile payloads, the
// per-user manager, and a channel under loss, duplication, reordering and bursts.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <random>

#include "audio/CCodecG711.h"
#include "audio/KVRAudioOutputChannelManager.h"
#include "audio/KVRAudioTestSupport.h"
#include "audio/KVRSoundCardDevice.h"
#include "audio/KVRVoicePlayoutProbe.h"
#include "platform/KVROutputCatchUp.h"
#include "platform/KVROutputFeeder.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "support/KVRTempDir.h"

using namespace kvrtest;

namespace {
std::array<uint8_t, 160> codedRamp(uint8_t start) {
    std::array<uint8_t, 160> g{};
    for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint8_t>(start + i);
    return g;
}

std::vector<uint8_t> decoded(std::span<const uint8_t> coded) {
    std::vector<uint8_t> out(coded.size() * 2);
    CCodecG711(true).Decode(coded, out);
    return out;
}

struct OutputRig {
    KVRTempDir dir;
    std::shared_ptr<KVRSyntheticAudioBackend> backend = std::make_shared<KVRSyntheticAudioBackend>();
    std::shared_ptr<KVRSoundCardDevice> device = std::make_shared<KVRSoundCardDevice>(backend, dir.str());
    std::shared_ptr<CollectingRecorder> recorder = std::make_shared<CollectingRecorder>();
    std::vector<uint8_t> playedBytes() const {
        auto s = backend->playedSamples();
        std::vector<uint8_t> out;
        for (int16_t v : s) {
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
        return out;
    }
};
}  // namespace

TEST(KVRAudioOutputChannel, IdleChannelPlaysAndRecordsSilence) {
    OutputRig rig;
    KVRAudioOutputChannel channel(rig.backend, rig.device);
    channel.setRecordSink(rig.recorder);
    ASSERT_TRUE(channel.startPlay("u1"));
    rig.backend->tick(3);
    EXPECT_EQ(rig.playedBytes(), std::vector<uint8_t>(960, 0));
    ASSERT_EQ(rig.recorder->count(), 3u);
    for (auto& [user, pcm] : rig.recorder->frames) {
        EXPECT_EQ(user, "u1");
        EXPECT_EQ(pcm, std::vector<uint8_t>(320, 0));
    }
    channel.stopPlay();
    EXPECT_EQ(rig.backend->openOutputCount(), 0u);
    // Stopped: frames are discarded.
    auto p = KVRAudioPayload::build(1, 0, codedRamp(0));
    channel.putAudioPayload(p, "u1");
    EXPECT_EQ(channel.queuedFrames(), 0u);
}

TEST(KVRAudioOutputChannel, BacklogAboveFiftyFramesIsDropped) {
    OutputRig rig;
    KVRAudioOutputChannel channel(rig.backend, rig.device);
    ASSERT_TRUE(channel.startPlay("u1"));
    for (uint8_t i = 0; i < 51; ++i) channel.putAudioPayload(KVRAudioPayload::build(i + 1, 0, codedRamp(i)), "u1");
    EXPECT_EQ(channel.queuedFrames(), 51u);
    channel.putAudioPayload(KVRAudioPayload::build(52, 0, codedRamp(200)), "u1");
    EXPECT_EQ(channel.queuedFrames(), 1u);
    EXPECT_EQ(channel.backlogDrops(), 1u);
    rig.backend->tick(1);
    auto g = codedRamp(200);
    EXPECT_EQ(rig.playedBytes(), decoded(g));
}

TEST(KVRAudioOutputChannel, HeaderFlagAndMute) {
    OutputRig rig;
    KVRAudioOutputChannel channel(rig.backend, rig.device);
    channel.setRecordSink(rig.recorder);
    ASSERT_TRUE(channel.startPlay("u1"));
    auto g = codedRamp(7);
    // Flag 0: RTP header skipped.
    ASSERT_TRUE(channel.putAudioPayload(KVRAudioPayload::build(1, 50, g), "u1"));
    EXPECT_EQ(channel.lastLevel(), 50);
    // Flag set: the frame starts right after the prefix (media length 160, no RTP header).
    std::vector<uint8_t> media(g.begin(), g.end());
    ASSERT_TRUE(channel.putDataEx(1, media, 160, "u1"));
    rig.backend->tick(2);  // one output buffer takes both frames
    EXPECT_EQ(rig.recorder->count(), 2u);
    auto expect = decoded(g);
    expect.insert(expect.end(), expect.begin(), expect.end());
    EXPECT_EQ(rig.playedBytes(), expect);

    // Muted speaker: a whole silent frame per payload, for playback and recorder alike.
    rig.device->setSpkMute(true);
    rig.recorder->frames.clear();
    rig.backend->clearPlayed();
    ASSERT_TRUE(channel.putAudioPayload(KVRAudioPayload::build(2, 50, g), "u1"));
    rig.backend->tick(1);
    EXPECT_EQ(rig.playedBytes(), std::vector<uint8_t>(320, 0));
    ASSERT_EQ(rig.recorder->count(), 1u);
    EXPECT_EQ(rig.recorder->frames[0].second, std::vector<uint8_t>(320, 0));
}

TEST(KVRAudioOutputChannel, HostilePayloadsAreDroppedAndCounted) {
    OutputRig rig;
    KVRAudioOutputChannel channel(rig.backend, rig.device);
    ASSERT_TRUE(channel.startPlay("u1"));
    auto good = KVRAudioPayload::build(1, 0, codedRamp(0));
    auto withLength = [&](int16_t len, size_t size, uint8_t flag = 0) {
        auto p = good;
        p[5] = flag;
        p[6] = static_cast<uint8_t>(len);
        p[7] = static_cast<uint8_t>(static_cast<uint16_t>(len) >> 8);
        p.resize(size);
        return p;
    };
    const std::vector<std::vector<uint8_t>> hostile = {
        {},                       // empty
        {1, 2, 3},                // shorter than the prefix
        withLength(172, 100),     // claims a frame, datagram holds 92 bytes after the prefix
        withLength(100, 180),     // media length too short for RTP header and frame
        withLength(159, 180, 1),  // flagged: too short for a frame
        withLength(-1000, 8),     // negative: a silent frame, not a drop
    };
    for (size_t i = 0; i + 1 < hostile.size(); ++i) EXPECT_FALSE(channel.putAudioPayload(hostile[i], "u1")) << i;
    EXPECT_EQ(channel.droppedPayloads(), hostile.size() - 1);
    EXPECT_EQ(channel.queuedFrames(), 0u);
    EXPECT_TRUE(channel.putAudioPayload(hostile.back(), "u1"));
    EXPECT_EQ(channel.queuedFrames(), 1u);
    // The raw entry point checks against the bytes it is given, not the claimed length.
    std::vector<uint8_t> few(40);
    EXPECT_FALSE(channel.putDataEx(0, few, 172, "u1"));
}

TEST(KVRAudioOutputChannelManager, ChannelsFollowAudioPermission) {
    OutputRig rig;
    KVRAudioOutputChannelManager manager(rig.backend, rig.device);
    manager.changedAudioPermission({"me", "a", "b", "c"}, "me");
    auto users = manager.users();
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(manager.getAudioChannel("me"), nullptr);
    EXPECT_EQ(rig.backend->openOutputCount(), 3u);

    manager.changedAudioPermission({"c"}, "me");  // two users lose the microphone at once
    EXPECT_EQ(manager.users(), std::vector<std::string>{"c"});
    EXPECT_EQ(rig.backend->openOutputCount(), 1u);

    auto p = KVRAudioPayload::build(1, 0, codedRamp(0));
    EXPECT_FALSE(manager.putAudioPayload(p, "a"));  // no channel: dropped
    EXPECT_TRUE(manager.putAudioPayload(p, "c"));
    EXPECT_TRUE(manager.putAudioPayload(p, "d", true));  // the bot hears anyone who speaks
    EXPECT_NE(manager.getAudioChannel("d"), nullptr);
    manager.removeAtUser("c");
    EXPECT_EQ(manager.getAudioChannel("c"), nullptr);
    manager.addUser("d");
    EXPECT_EQ(manager.users().size(), 1u);
}

// What UDP does to a voice: losses, duplicates, reordering, late bursts. The queue stays bounded and
// the output never stops; after the sender goes quiet the channel settles on silence.
TEST(KVRAudioOutputChannel, NeitherGrowsNorStallsUnderJitter) {
    OutputRig rig;
    KVRAudioOutputChannel channel(rig.backend, rig.device);
    ASSERT_TRUE(channel.startPlay("u1"));
    std::mt19937 rng(7);
    uint32_t counter = 0;
    uint32_t maxQueued = 0;
    for (int step = 0; step < 2000; ++step) {
        const int roll = static_cast<int>(rng() % 100);
        std::vector<std::vector<uint8_t>> arriving;
        auto next = [&] {
            ++counter;
            return KVRAudioPayload::build(counter, 10, codedRamp(static_cast<uint8_t>(counter)));
        };
        if (roll < 10) {
            ++counter;  // lost
        } else if (roll < 20) {
            auto p = next();
            arriving = {p, p};  // duplicated
        } else if (roll < 30) {
            auto a = next(), b = next();
            arriving = {b, a};  // reordered
        } else if (roll < 33) {
            for (int k = 0; k < 60; ++k) arriving.push_back(next());  // a late burst
        } else {
            arriving = {next()};
        }
        for (auto& p : arriving) channel.putAudioPayload(p, "u1");
        maxQueued = std::max(maxQueued, channel.queuedFrames());
        rig.backend->tick(1);
    }
    EXPECT_LE(maxQueued, KVRAudioPlayer::kMaxQueuedFrames + 1);
    EXPECT_EQ(rig.backend->playedSamples().size(), 2000u * 160u);
    EXPECT_EQ(channel.droppedPayloads(), 0u);
    // Quiet sender: within a few buffers the queue is empty and silence plays.
    rig.backend->tick(60);
    EXPECT_EQ(channel.queuedFrames(), 0u);
    rig.backend->clearPlayed();
    rig.backend->tick(5);
    EXPECT_EQ(rig.backend->playedSamples(), std::vector<int16_t>(800, 0));
}

// A backlog handed over at once keeps the voice and loses the silence beyond the stream's two periods,
// so the second word is not heard three frames late; the recorder still gets every frame.
TEST(KVRAudioOutputChannel, BacklogDrainsAtThePauseNotAfterIt) {
    OutputRig rig;
    KVRAudioOutputChannel channel(rig.backend, rig.device);
    channel.setRecordSink(rig.recorder);
    ASSERT_TRUE(channel.startPlay("u1"));
    const auto hush = [] {
        std::array<uint8_t, 160> a{};
        a.fill(0xff);  // mu-law zero
        return a;
    }();
    const auto word1 = codedRamp(0), word2 = codedRamp(100);
    uint32_t n = 0;
    for (auto* coded : {&word1, &hush, &hush, &hush, &word2})
        channel.putAudioPayload(KVRAudioPayload::build(++n, 10, *coded), "u1");
    rig.backend->tick(2);
    auto expected = decoded(word1);
    auto second = decoded(word2);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(rig.playedBytes(), expected);
    EXPECT_EQ(rig.recorder->count(), 5u);
}

TEST(KVROutputCatchUp, DropsOnlySilenceAndOnlyBeyondTheTarget) {
    constexpr size_t kFrame = 4;  // two samples
    const std::vector<uint8_t> voice{0x00, 0x10, 0, 0}, quiet{0xff, 0x00, 0, 0}, hush{0, 0, 0, 0};
    ASSERT_FALSE(KVROutputCatchUp::isSilent(voice.data(), kFrame));
    ASSERT_TRUE(KVROutputCatchUp::isSilent(quiet.data(), kFrame));  // 255: line noise
    auto frames = [](std::initializer_list<const std::vector<uint8_t>*> list) {
        std::vector<uint8_t> out;
        for (auto* f : list) out.insert(out.end(), f->begin(), f->end());
        return out;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        size_t queuedBefore, target;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {"within the target", frames({&hush, &hush}), 0, 2 * kFrame, frames({&hush, &hush})},
        {"oldest silence first", frames({&hush, &voice, &quiet, &hush}), 0, 3 * kFrame,
         frames({&voice, &quiet, &hush})},
        {"voice is never dropped", frames({&voice, &voice, &voice}), kFrame, kFrame, frames({&voice, &voice, &voice})},
        {"what the stream holds counts", frames({&hush, &voice}), 2 * kFrame, 3 * kFrame, frames({&voice})},
        {"a partial frame stays", {0, 0, 0, 0, 7}, 0, 0, {7}},
    };
    for (const auto& c : cases) {
        auto buffer = c.in;
        const size_t dropped = KVROutputCatchUp::trim(buffer, c.queuedBefore, c.target, kFrame);
        EXPECT_EQ(buffer, c.out) << c.what;
        EXPECT_EQ(dropped, (c.in.size() - c.out.size()) / kFrame) << c.what;
    }
}

namespace {
// A playback queue as the feeder sees it: queued frames handed over one per call, else made-up silence.
struct ScriptedPlayer {
    std::deque<std::vector<uint8_t>> queued;
    std::vector<std::vector<uint8_t>> handedOver;  // every frame the callback gave, silence included
    int backlogAtOnce = 1;

    KVRAudioBackend::OutputCallback callback() {
        return [this](std::vector<uint8_t>& out) {
            int taken = 0;
            while (taken < backlogAtOnce && !queued.empty()) {
                out.insert(out.end(), queued.front().begin(), queued.front().end());
                handedOver.push_back(queued.front());
                queued.pop_front();
                ++taken;
            }
            if (taken == 0) {
                out.resize(out.size() + KVRAudioBackend::kFrameBytes, 0);
                handedOver.emplace_back(KVRAudioBackend::kFrameBytes, 0);
            }
        };
    }
    KVRAudioBackend::QueuedCheck queuedCheck() {
        return [this] { return !queued.empty(); };
    }
};

// A voice frame whose every sample is `level` (loud enough not to count as silence).
std::vector<uint8_t> voiceFrame(int16_t level) {
    std::vector<uint8_t> f;
    for (size_t i = 0; i < KVRAudioBackend::kFrameBytes / 2; ++i) {
        f.push_back(static_cast<uint8_t>(static_cast<uint16_t>(level)));
        f.push_back(static_cast<uint8_t>(static_cast<uint16_t>(level) >> 8));
    }
    return f;
}

std::vector<uint8_t> serveAll(KVROutputFeeder& feeder, std::initializer_list<size_t> requests) {
    std::vector<uint8_t> played;
    for (size_t r : requests) {
        auto bytes = feeder.serve(r);
        EXPECT_LE(bytes.size(), r);
        played.insert(played.end(), bytes.begin(), bytes.end());
        feeder.written(bytes.size());
    }
    return played;
}
}  // namespace

// The server's requests come in periods shorter than a frame and in odd sizes; every frame is played
// whole and in order, the callback runs once per frame played, and little waits on the client side.
TEST(KVROutputFeeder, ServesOddSizedRequestsFromWholeFrames) {
    ScriptedPlayer player;
    for (int16_t i = 1; i <= 40; ++i) player.queued.push_back(voiceFrame(static_cast<int16_t>(1000 + i)));
    KVROutputFeeder feeder(player.callback(), player.queuedCheck());
    std::vector<uint8_t> played;
    for (int round = 0; round < 8; ++round) {
        auto part = serveAll(feeder, {160, 162, 180, 224, 0, 1, 159, 328, 160});
        played.insert(played.end(), part.begin(), part.end());
        EXPECT_LT(feeder.pendingBytes(), 328 + KVRAudioBackend::kFrameBytes);
    }
    std::vector<uint8_t> handed;
    for (auto& f : player.handedOver) handed.insert(handed.end(), f.begin(), f.end());
    ASSERT_EQ(handed.size(), played.size() + feeder.pendingBytes());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), handed.begin()));
    EXPECT_EQ(feeder.owedSilenceBytes(), 0u);
}

// After a pause, queued voice passes silence not yet handed to the server; that silence is played at
// the next pause instead, so over a talk the callback's frames and the sound played stay equal. Amid
// speech a single made-up frame (a late packet) is played whole, and the delay grows to absorb the next.
// Without the check the voice always waits for the silence to be played first.
TEST(KVROutputFeeder, AfterAPauseQueuedVoicePassesSilenceWhichFollowsAtTheNextPause) {
    const auto voice = voiceFrame(3000), late = voiceFrame(-3000);
    const std::vector<uint8_t> half(160, 0);
    auto concat = [](std::initializer_list<const std::vector<uint8_t>*> parts) {
        std::vector<uint8_t> out;
        for (auto* p : parts) out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    for (bool canCheck : {true, false}) {
        SCOPED_TRACE(canCheck ? "with the queued check" : "without");
        ScriptedPlayer player;
        KVROutputFeeder feeder(player.callback(), canCheck ? player.queuedCheck() : KVRAudioBackend::QueuedCheck{});
        // A pause of two made-up frames, the words arriving while the second is half played.
        auto played = serveAll(feeder, {160, 160, 160});
        player.queued.push_back(voice);
        auto more = serveAll(feeder, {160, 160, 160, 160, 160, 160, 160});
        played.insert(played.end(), more.begin(), more.end());
        if (canCheck) {
            // The owed half is played once the next pause is two frames old, without asking the callback.
            EXPECT_EQ(played, concat({&half, &half, &half, &voice, &half, &half, &half, &half, &half}));
            EXPECT_EQ(feeder.owedSilenceBytes(), 0u);
        } else {
            EXPECT_EQ(played, concat({&half, &half, &half, &half, &voice, &half, &half, &half, &half}));
        }
        EXPECT_EQ(player.handedOver.size(), 5u);
        // Played, still waiting and owed add up to what the callback handed over.
        EXPECT_EQ(played.size() + feeder.pendingBytes() + feeder.owedSilenceBytes(),
                  player.handedOver.size() * KVRAudioBackend::kFrameBytes);
    }
    // Amid speech: the late frame waits for the made-up one.
    ScriptedPlayer player;
    KVROutputFeeder feeder(player.callback(), player.queuedCheck());
    player.queued.push_back(voice);
    auto played = serveAll(feeder, {160, 160, 160});
    player.queued.push_back(late);
    auto more = serveAll(feeder, {160, 160, 160});
    played.insert(played.end(), more.begin(), more.end());
    EXPECT_EQ(played, concat({&voice, &half, &half, &late}));
    EXPECT_EQ(feeder.owedSilenceBytes(), 0u);
}

// A backlog handed over at once loses its silent frames beyond the request; its voice stays.
TEST(KVROutputFeeder, BacklogLosesSilenceNotVoice) {
    ScriptedPlayer player;
    player.backlogAtOnce = 10;
    const auto first = voiceFrame(2000), second = voiceFrame(-2000);
    const std::vector<uint8_t> hush(KVRAudioBackend::kFrameBytes, 0);
    for (auto* f : {&first, &hush, &hush, &second}) player.queued.push_back(*f);
    KVROutputFeeder feeder(player.callback(), player.queuedCheck());
    auto played = serveAll(feeder, {160, 160, 160, 160});
    std::vector<uint8_t> expected(first);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(played, expected);
}

// The voice probe notes each frame a speaker's channel hands to the sound card, with its peak, so a
// benchmark finds a silent mark in a tone; the sender's id stays one field whatever it holds.
TEST(KVRVoicePlayoutProbe, NotesEachFrameHandedToTheSoundCardWithItsPeak) {
    OutputRig rig;
    const std::string path = rig.dir.str() + "/voice.probe";
    ASSERT_TRUE(KVRVoicePlayoutProbe::open(path));
    KVRAudioOutputChannel channel(rig.backend, rig.device);
    const std::string sender = "u 1\nV 0 x";
    ASSERT_TRUE(channel.startPlay(sender));
    std::array<uint8_t, 160> loud{}, quiet{};
    loud.fill(0x80);   // mu-law's largest negative step
    quiet.fill(0xff);  // mu-law zero
    ASSERT_TRUE(channel.putAudioPayload(KVRAudioPayload::build(1, 90, loud), sender));
    ASSERT_TRUE(channel.putAudioPayload(KVRAudioPayload::build(2, 0, quiet), sender));
    rig.backend->tick(2);
    KVRVoicePlayoutProbe::close();
    channel.stopPlay();

    std::ifstream in(path);
    std::vector<std::pair<std::string, int>> lines;
    std::string kind, user;
    long long ns = 0;
    int peak = 0;
    while (in >> kind >> ns >> user >> peak) {
        EXPECT_EQ(kind, "V");
        lines.emplace_back(user, peak);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, "u_1_V_0_x");
    EXPECT_GT(lines[0].second, 30000);
    EXPECT_EQ(lines[1].second, 0);
    EXPECT_FALSE(KVRVoicePlayoutProbe::active());
}
