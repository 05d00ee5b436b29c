// Voice through the development relay on loopback: a talker's 440 Hz tone reaches a listener's channel
// intact without faults, and with loss, reordering and duplication the channel stays bounded and keeps
// playing.
#include <gtest/gtest.h>

#include <thread>

#include "KVRDevRelay.h"
#include "audio/KVRAudioInputChannel.h"
#include "audio/KVRAudioOutputChannelManager.h"
#include "audio/KVRAudioRelaySender.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "relay/KVRRelayServer.h"
#include "support/KVREventually.h"
#include "support/KVRRelayJoin.h"

using namespace std::chrono_literals;

namespace {
// Receives voice datagrams from the listener's relay client and hands them to the channel manager.
// It counts each one so the test loop can wait for its arrival. Video, document and text datagrams
// are ignored.
struct VoiceSink : KVRRelayDataSink {
    KVRAudioOutputChannelManager* voices = nullptr;
    std::atomic<int> received{0};
    void receivedAudioData(std::span<const uint8_t> d, const KVRRelayAddress&) override {
        // voices is dereferenced without a check, so it must be set before the sink is attached to
        // the relay client.
        voices->receivedAudioData(d, true);
        ++received;
    }
    void receivedVideoData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedDocmentData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedTextData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
};

// Wraps the real relay sender so the test can tell when each encoded frame has left the talker's
// side.
struct CountingSender : KVRAudioSender {
    std::shared_ptr<KVRAudioSender> inner;
    std::atomic<int> sent{0};
    void sendAudio(std::span<const uint8_t> p) override {
        inner->sendAudio(p);
        ++sent;
    }
};

}  // namespace

TEST(KVRVoiceRelay, ToneSurvivesTheRelayAndFaultsNeitherGrowNorStallTheChannel) {
    struct Case {
        const char* name;
        int dropPercent;
        bool reorder, duplicate;
        double minLoudShare;
    } cases[] = {{"clean", 0, false, false, 0.95}, {"lossy", 10, true, true, 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVRAudioInputChannel::resetForTesting();
        KVRDevRelay::Options ro;
        ro.log = [](const std::string&) {};
        KVRDevRelay relay(ro);
        ASSERT_TRUE(relay.start());
        relay.setDropPercent(c.dropPercent);
        relay.setReorder(c.reorder);
        relay.setDuplicate(c.duplicate);

        auto talkerRelay = kvrtest::joinRelay("talker", relay.port(), 5);
        auto listenerRelay = kvrtest::joinRelay("listener", relay.port(), 5);
        ASSERT_TRUE(talkerRelay && listenerRelay);

        auto talker = std::make_shared<KVRSyntheticAudioBackend>(KVRSyntheticAudioBackend::tone(440, 0.4));
        auto listener = std::make_shared<KVRSyntheticAudioBackend>();
        KVRAudioOutputChannelManager voices(listener);
        auto sink = std::make_shared<VoiceSink>();
        sink->voices = &voices;
        listenerRelay->setDataSink(sink);
        auto sender = std::make_shared<CountingSender>();
        sender->inner = std::make_shared<KVRAudioRelaySender>(talkerRelay);
        auto speaking = std::make_shared<KVRSpeakingRight>();
        speaking->set(true);
        KVRAudioInputChannel channel(talker, sender, speaking);
        ASSERT_TRUE(channel.startAudio());

        const int frames = 250;
        uint32_t maxQueued = 0;
        for (int i = 0; i < frames; ++i) {
            // The count is read before the tick, so the wait below looks for this tick's datagram
            // and not an earlier one.
            const int before = sink->received;
            talker->tick(1);
            kvrtest::eventually([&] { return sender->sent > i; }, 1s);
            // With drops or reordering a datagram may never arrive, so the wait is cut to 3 ms.
            // The clean case allows 500 ms, so every frame gets through before the listener plays.
            kvrtest::eventually([&] { return sink->received > before; }, c.dropPercent || c.reorder ? 3ms : 500ms);
            // The channel exists only once a first datagram has arrived. The queue is sampled
            // after arrival and before the listener plays a frame, so this is its fullest point in
            // each tick.
            if (auto ch = voices.getAudioChannel("talker")) maxQueued = std::max(maxQueued, ch->queuedFrames());
            listener->tick(1);
        }
        channel.stopAudio();
        ASSERT_EQ(sender->sent.load(), frames);
        auto ch = voices.getAudioChannel("talker");
        ASSERT_TRUE(ch);
        EXPECT_EQ(ch->droppedPayloads(), 0u);
        // One above kMaxQueuedFrames is allowed because the sample is taken between the arrival
        // and the listener's tick.
        EXPECT_LE(maxQueued, KVRAudioPlayer::kMaxQueuedFrames + 1);

        auto played = listener->playedSamples();
        // 250 ticks × 160 samples = 40000 samples. Any fewer would mean the channel stopped
        // playing while it had no data.
        ASSERT_EQ(played.size(), static_cast<size_t>(frames) * 160);  // one frame per tick: no stall
        int loud = 0, crossings = 0;
        for (int f = 0; f < frames; ++f) {
            int peak = 0;
            for (int k = 0; k < 160; ++k) peak = std::max(peak, std::abs(int(played[f * 160 + k])));
            loud += peak > 8000;
        }
        EXPECT_GE(loud, static_cast<int>(c.minLoudShare * frames) - 15);  // a few frames of start-up
        // Only the clean case checks the pitch. Crossings are counted from the first sample louder
        // than 500. At 8000 samples per second, a 440 Hz tone gives about 440 rising crossings per
        // 8000 samples, within 8.
        if (c.dropPercent == 0) {
            size_t first = 0;
            while (first < played.size() && std::abs(played[first]) < 500) ++first;
            for (size_t k = first + 1; k < played.size(); ++k) crossings += played[k - 1] < 0 && played[k] >= 0;
            EXPECT_NEAR(crossings * 8000.0 / static_cast<double>(played.size() - first), 440.0, 8.0);
        }
        // The talker falls silent: the channel drains and plays silence rather than stopping.
        listener->tick(80);
        // After 80 more ticks with nothing arriving, the queue has been fully drained.
        EXPECT_EQ(ch->queuedFrames(), 0u);
        // Ending the client joins its receive thread, so no late datagram reaches `voices` once it goes.
        listenerRelay->setDataSink({});
        listenerRelay.reset();
    }
}
