// Test-pattern video from one client through the development relay to another, decoded and compared.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "KVRDevRelay.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRRelayPacket.h"
#include "relay/KVRRelayServer.h"
#include "relay/KVRRelayVideoSink.h"
#include "support/KVRRelayJoin.h"
#include "video/KVRVideoDataSender.h"
#include "video/KVRVideoReceiver.h"
#include "video_test_util.h"

using namespace std::chrono_literals;

namespace {
// Each decoded picture is scored against all twenty source frames and the best PSNR is kept. The
// test then waits on cv until enough scores have arrived.
struct VideoWall : KVRRelayDataSink {
    std::mutex m;
    std::condition_variable cv;
    KVRVideoReceiver rx;
    std::vector<double> psnrs;
    // This must point at the source frames before bob gets this sink. Otherwise the picture
    // callback would dereference null when the first picture arrives.
    const std::vector<KVRCameraFrame>* sources = nullptr;
    std::string senderSeen;

    VideoWall() {
        rx.setPictureCallback([this](const KVRVideoImage& img, uint32_t) {
            double best = -1;  // whichever source frame it is: robust to display-order delay
            for (const auto& s : *sources) best = std::max(best, kvrtest::psnr(s, img));
            psnrs.push_back(best);
            cv.notify_all();
        });
    }
    void receivedVideoData(std::span<const uint8_t> d, const KVRRelayAddress&) override {
        auto decoded = KVRRelayPacket::decode(d);
        // A datagram that is not a valid relay packet is dropped without touching the receiver or
        // senderSeen.
        if (!decoded) return;
        // The test reads psnrs and senderSeen under m, so this method takes m before recording the
        // sender and feeding the receiver.
        std::lock_guard l(m);
        // Kept so the test can check that the relay delivered alice's user ID unchanged.
        senderSeen = decoded->header.userID;
        rx.receivedVideoPayload(decoded->payload);
    }
    void receivedAudioData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedDocmentData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
    void receivedTextData(std::span<const uint8_t>, const KVRRelayAddress&) override {}
};
}  // namespace

TEST(KVRVideoRelay, PatternArrivesThroughTheDevelopmentRelay) {
    KVRDevRelay::Options ro;
    ro.log = [](const std::string&) {};
    KVRDevRelay relay(ro);
    ASSERT_TRUE(relay.start());
    // Both clients join the same relay port. Only bob gets a data sink, so it is bob's receive
    // path that gets exercised.
    auto alice = kvrtest::joinRelay("alice", relay.port(), 5);
    auto bob = kvrtest::joinRelay("bob", relay.port(), 5);
    ASSERT_TRUE(alice && bob);

    std::vector<KVRCameraFrame> sources;
    for (uint32_t i = 1; i <= 20; ++i) sources.push_back(KVRTestPatternCamera::render(i, 320, 240));
    auto wall = std::make_shared<VideoWall>();
    wall->sources = &sources;
    bob->setDataSink(wall);

    KVRVideoDataSender sender(std::make_shared<KVRRelayVideoSink>(alice));
    // With the gate disabled, the tight loop below sends every frame even though no time passes
    // between them. The assertion needs more than 15 of the 20 frames sent.
    sender.setGateEnabled(false);
    for (const auto& f : sources) sender.putData(f);
    ASSERT_GT(sender.framesSent(), 15u);

    std::unique_lock l(wall->m);
    // The wait holds m while checking the predicate and gives up after 10 s. On failure, the
    // number of pictures that did arrive is printed.
    ASSERT_TRUE(wall->cv.wait_for(l, 10s, [&] { return wall->psnrs.size() >= 15; })) << wall->psnrs.size();
    EXPECT_EQ(wall->senderSeen, "alice");
    for (double p : wall->psnrs) EXPECT_GT(p, 25.0);
    EXPECT_EQ(wall->rx.payloadsRefused(), 0u);
    // The receive thread takes m in receivedVideoData. Releasing m here lets it finish, so the
    // join inside bob.reset cannot block on it.
    l.unlock();
    // A late datagram may still be decoding on the receive thread; ending the client joins that thread
    // before the source pictures the callback compares against go out of scope.
    bob->setDataSink({});
    bob.reset();
}
