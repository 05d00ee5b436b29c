// The swarm's parts that need no server: its command line, the participants' IDs and launch URLs, and the
// fan-out that numbers one shared stream for each participant on its own.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "KVRBotOptions.h"
#include "KVRSwarm.h"
#include "KVRVideoFanOut.h"
#include "video/KVRVideoPayload.h"
#include "video/KVRVideoPktMaker.h"

namespace {

// Each case is parsed after "--url u". Rules checked: --swarm rejects 0 and 201 but takes 48. A
// prefix with '/', '&' or nothing at all fails. --member needs RANGE:OPTION with a rising range
// starting at 1, a valid option value, and no --swarm or --url inside. --voice-marks needs both
// --swarm and --tone, plus a non-empty name.
TEST(KVRSwarm, Options) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    const std::vector<Case> cases = {
        {{"--swarm", "48", "--swarm-rate", "0.5", "--swarm-prefix", "s-1.x"}, true},
        {{"--swarm", "0"}, false},
        {{"--swarm", "201"}, false},
        {{"--swarm-rate", "-1"}, false},
        {{"--swarm-prefix", "a/b"}, false},
        {{"--swarm-prefix", "x&UserID=lect1"}, false},
        {{"--swarm-prefix", ""}, false},
        {{"--member", "2-3:--video-size=320x240", "--member", "1:--video"}, true},
        {{"--member", "3-2:--video"}, false},
        {{"--member", "0:--video"}, false},
        {{"--member", "2:--video-size=1x1"}, false},
        {{"--member", "2:--video-size"}, false},
        {{"--member", "2:--swarm=3"}, false},
        {{"--member", "2:--url=x"}, false},
        {{"--member", "2"}, false},
        {{"--swarm", "3", "--tone", "440", "--voice-marks", "marks"}, true},
        {{"--tone", "440", "--voice-marks", "marks"}, false},
        {{"--swarm", "3", "--voice-marks", "marks"}, false},
        {{"--swarm", "3", "--tone", "440", "--voice-marks", ""}, false},
    };
    // c is a copy, so the prefix can be inserted although cases is const.
    for (auto c : cases) {
        c.args.insert(c.args.begin(), {"--url", "u"});
        std::string error;
        EXPECT_EQ(KVRBotOptions::parse(c.args, error).has_value(), c.ok) << ::testing::PrintToString(c.args) << error;
    }
    std::string error;
    // Per-member options overlay the swarm-wide ones. Member 2 is in range 2-3, so it gets width
    // 320 and keeps the shared tone 300. Member 3 gets 320 and its own tone 500. Members 1 and 4
    // keep the default width 160.
    auto o = KVRBotOptions::parse({"--url", "u", "--swarm", "4", "--tone", "300", "--member",
                                   "2-3:--video-size=320x240", "--member", "3:--tone=500"},
                                  error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->forMember(1).videoWidth, 160);
    EXPECT_EQ(o->forMember(2).videoWidth, 320);
    EXPECT_EQ(o->forMember(2).toneHz, 300.0);
    EXPECT_EQ(o->forMember(3).toneHz, 500.0);
    EXPECT_EQ(o->forMember(4).videoWidth, 160);
}

// The index is zero-padded to as many digits as the member count has: 48 members give "01" and
// "48", 150 members give "007".
TEST(KVRSwarm, UserIDsAndLaunchURLs) {
    EXPECT_EQ(KVRSwarm::userID("stud", 1, 48), "stud01");
    EXPECT_EQ(KVRSwarm::userID("stud", 48, 48), "stud48");
    EXPECT_EQ(KVRSwarm::userID("s", 7, 150), "s007");
    // launchUrlFor sets UserID and name to the given ID. It replaces existing values and appends
    // missing keys. It adds '?' when there is no query and leaves a similar key such as MyUserID
    // alone.
    const std::pair<std::string, std::string> cases[] = {
        {"kelvara://launch?ServerIP=h&UserID=x&name=X&IsTeacher=0",
         "kelvara://launch?ServerIP=h&UserID=stud01&name=stud01&IsTeacher=0"},
        // Only whole keys: "MyUserID" is another parameter.
        {"kelvara://launch?MyUserID=1&name=X", "kelvara://launch?MyUserID=1&name=stud01&UserID=stud01"},
        {"kelvara://launch?UserID=", "kelvara://launch?UserID=stud01&name=stud01"},
        {"kelvara://launch", "kelvara://launch?UserID=stud01&name=stud01"},
    };
    // Structured bindings name each pair's input URL and expected result.
    for (const auto& [in, out] : cases) EXPECT_EQ(KVRSwarm::launchUrlFor(in, "stud01"), out) << in;
}

// What a participant's relay session was handed.
struct RecordingSink : KVRVideoPayloadSink {
    // Records the frame index, segment index and key flag of every payload it is handed. A payload
    // that does not parse fails the test and is not recorded. It always reports success to the
    // fan-out.
    bool sendVideo(std::span<const uint8_t> payload) override {
        auto p = kvr::video::parsePayload(payload);
        EXPECT_TRUE(p) << p.reason();
        if (p) got.push_back({p->header.frameIndex, p->segmentHeader.index, p->header.keyFrame});
        return true;
    }
    struct Seen {
        uint32_t frame;
        uint8_t segment;
        uint8_t key;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> got;
};

// Sends shared frame `index` in two segments.
void sendFrame(KVRVideoFanOut& fan, uint32_t index, bool key) {
    // Every byte of the 1000-byte frame is the index's low byte. The packet maker decides the
    // segment count, and the expectations below assume two.
    std::vector<uint8_t> frame(1000, static_cast<uint8_t>(index));
    KVRVideoPktMaker maker;
    const uint8_t count = maker.setPacket(frame.data(), static_cast<uint32_t>(frame.size()));
    std::array<uint8_t, kvr::video::kPayloadMax> payload{};
    for (uint32_t k = 0; k < count; ++k) {
        // Each segment is written after room for the header. The header is then written at the
        // front, and only header plus segment length is sent.
        const uint32_t length = maker.getPacket(k, std::span<uint8_t>(payload).subspan(kvr::video::kHeaderSize));
        KVRVideoHeader h;
        h.keyFrame = key ? 1 : 0;
        h.picture.biWidth = 160;
        h.picture.biHeight = 120;
        h.picture.biSizeImage = static_cast<uint32_t>(frame.size());
        h.frameIndex = index;
        h.segmentLength = length;
        // segmentLength must match what getPacket returned, since the same length bounds the span
        // handed to the fan-out.
        kvr::video::writeHeader(h, payload);
        fan.sendVideo(std::span<const uint8_t>(payload.data(), kvr::video::kHeaderSize + length));
    }
}

// A participant added mid-stream starts at the next key frame, numbered 1, as its own camera would; one
// removed gets nothing more. Both count only what they were handed.
TEST(KVRVideoFanOut, EachParticipantStartsAtAKeyFrameWithItsOwnNumbers) {
    // The addresses of a and b only serve as participant keys. The early sink joins before frame 1
    // and keeps the shared numbers 1 to 5. The late sink joins after frame 2 and skips frame 3,
    // which is not a key frame. It starts at shared frame 4, renumbered 1 with its key flag, then
    // gets 5 and 6 as 2 and 3.
    KVRVideoFanOut fan;
    auto early = std::make_shared<RecordingSink>();
    auto late = std::make_shared<RecordingSink>();
    int a = 0, b = 0;
    fan.add(&a, early);
    sendFrame(fan, 1, true);
    sendFrame(fan, 2, false);
    fan.add(&b, late);
    sendFrame(fan, 3, false);  // the late one cannot decode this: not sent to it
    sendFrame(fan, 4, true);
    sendFrame(fan, 5, false);
    // Removing a before frame 6 is why early's list stops at 5 and why framesSent for a reads 0.
    fan.remove(&a);
    sendFrame(fan, 6, false);

    using S = RecordingSink::Seen;
    EXPECT_EQ(early->got, (std::vector<S>{{1, 0, 1},
                                          {1, 1, 1},
                                          {2, 0, 0},
                                          {2, 1, 0},
                                          {3, 0, 0},
                                          {3, 1, 0},
                                          {4, 0, 1},
                                          {4, 1, 1},
                                          {5, 0, 0},
                                          {5, 1, 0}}));
    EXPECT_EQ(late->got, (std::vector<S>{{1, 0, 1}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}, {3, 1, 0}}));
    EXPECT_EQ(fan.framesSent(&b), 3u);
    EXPECT_EQ(fan.framesSent(&a), 0u);  // removed
    EXPECT_EQ(fan.size(), 1u);
}

}  // namespace
