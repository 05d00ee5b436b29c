/*
 * Checks the G.711 codec in both laws, the builder and parser of the audio payload that carries a
 * coded frame, and the packet buffer. CCodecG711's encodeSample and decodeSample are tested one
 * sample at a time, and also through the Encode and Decode frame calls, which only take whole
 * blocks into large enough outputs. The KVRAudioPayload tests fix the byte layout: an 8-byte
 * prefix holding counter, level, flag and media length, then a 12-byte RTP header, then the 160
 * coded bytes. The CPacketBuffer tests check FIFO order, growth only when full, and refusals that
 * leave the contents alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "audio/CCodecG711.h"
#include "audio/CPacketBuffer.h"
#include "audio/KVRAudioPayload.h"

namespace {
// Lays the samples out as 16-bit little-endian PCM and pads with zero samples up to total, so the
// result is always 2 * total bytes.
std::vector<uint8_t> pcm(std::initializer_list<int16_t> samples, size_t total) {
    std::vector<uint8_t> out(total * 2, 0);
    size_t i = 0;
    for (int16_t s : samples) {
        out[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(s));
        out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
        ++i;
    }
    return out;
}
}  // namespace

TEST(CCodecG711, SilenceRoundTripsToZeroBytes) {
    CCodecG711 codec(true);
    std::vector<uint8_t> in(320, 0), coded(160, 0), out(320, 0xAA);
    // 320 PCM bytes are 160 samples, one coded byte each; mu-law encodes zero as 0xFF.
    ASSERT_EQ(codec.Encode(in, coded), 160);
    EXPECT_EQ(coded, std::vector<uint8_t>(160, 0xFF));
    ASSERT_EQ(codec.Decode(coded, out), 320);
    EXPECT_EQ(out, std::vector<uint8_t>(320, 0));
}

TEST(CCodecG711, SmallNegativesRoundTowardZero) {
    struct Case {
        int16_t sample;
        uint8_t code;
    };
    // 0xFF is positive zero and 0x7F negative zero, so -1 to -3 come out as positive zero just
    // like 3, while -4 is the first negative value to reach a nonzero code.
    for (Case c : {Case{0, 0xFF},
                   {-1, 0xFF},
                   {-2, 0xFF},
                   {-3, 0xFF},
                   {-4, 0x7E},
                   {3, 0xFF},
                   {4, 0xFE},
                   {32767, 0x80},
                   {-32768, 0x00}})
        EXPECT_EQ(CCodecG711::encodeSample(true, c.sample), c.code) << c.sample;
    // The frame path uses the same table.
    CCodecG711 codec(true);
    // 40 samples, four set and the rest zero, so 80 PCM bytes go in and 40 coded bytes come out.
    auto in = pcm({-1, -2, -3, -4}, 40);
    std::vector<uint8_t> coded(40);
    ASSERT_EQ(codec.Encode(in, coded), 40);
    EXPECT_EQ(coded[0], 0xFF);
    EXPECT_EQ(coded[2], 0xFF);
    EXPECT_EQ(coded[3], 0x7E);
}

TEST(CCodecG711, MuLawExpansionFixedPoints) {
    EXPECT_EQ(CCodecG711::decodeSample(true, 0x00), -32124);
    EXPECT_EQ(CCodecG711::decodeSample(true, 0x80), 32124);
    EXPECT_EQ(CCodecG711::decodeSample(true, 0xFF), 0);
    // 0x7F is mu-law's negative zero, which also expands to 0.
    EXPECT_EQ(CCodecG711::decodeSample(true, 0x7F), 0);
}

// Both laws: every code expands and re-encodes to itself (the tables are each other's inverse), except
// mu-law's negative zero, which re-encodes as positive zero.
TEST(CCodecG711, EveryCodeSurvivesDecodeEncode) {
    for (bool mu : {true, false}) {
        for (int c = 0; c < 256; ++c) {
            auto code = static_cast<uint8_t>(c);
            uint8_t again = CCodecG711::encodeSample(mu, CCodecG711::decodeSample(mu, code));
            if (mu && code == 0x7F)
                EXPECT_EQ(again, 0xFF);
            else
                EXPECT_EQ(again, code) << (mu ? "mu " : "A ") << c;
        }
    }
    // A-law's well-known anchors.
    EXPECT_EQ(CCodecG711::encodeSample(false, 0), 0xD5);
    EXPECT_EQ(CCodecG711::decodeSample(false, 0xD5), 8);
    EXPECT_EQ(CCodecG711::decodeSample(false, 0x2A), -32256);
}

TEST(CCodecG711, RefusesPartialBlocksAndSmallOutputs) {
    CCodecG711 codec(true);
    std::vector<uint8_t> out(1024, 0x11);
    // 100 PCM bytes and 30 coded bytes are refused, while 80 and 40 pass in the test above; a
    // refusal writes nothing, as the unchanged 0x11 fill shows.
    EXPECT_EQ(codec.Encode(std::vector<uint8_t>(100), out), 0);
    EXPECT_EQ(codec.Decode(std::vector<uint8_t>(30), out), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(1024, 0x11));
    std::vector<uint8_t> small(100);
    // 320 PCM bytes need 160 coded bytes and 160 coded bytes need 320 PCM bytes, so a 100-byte
    // destination fails both ways.
    EXPECT_EQ(codec.Encode(std::vector<uint8_t>(320), small), 0);
    EXPECT_EQ(codec.Decode(std::vector<uint8_t>(160), small), 0);
    EXPECT_EQ(codec.Encode({}, out), 0);
}

TEST(KVRAudioPayload, FirstTwoFramesCounterSequenceTimestamp) {
    std::array<uint8_t, 160> g711{};
    g711.fill(0xFF);
    struct Case {
        uint32_t counter;
        uint16_t seq;
        uint32_t ts;
    };
    // The sequence is 999 plus the counter, cut to 16 bits, and the timestamp is 1000 plus 160 per
    // frame after the first, kept to 32 bits: counter 65537 gives sequence 66536 mod 65536 = 1000
    // and timestamp 1000 + 160 * 65536 = 10486760.
    for (Case c : {Case{1, 1000, 1000}, {2, 1001, 1160}, {65537, 1000, 10486760}}) {
        auto p = KVRAudioPayload::build(c.counter, 37, g711);
        // 8-byte prefix, 12-byte RTP header and 160 coded bytes.
        ASSERT_EQ(p.size(), 180u);
        // The prefix is little-endian, while the RTP header from byte 8 on is big-endian.
        EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24, c.counter);
        EXPECT_EQ(p[4], 37);
        EXPECT_EQ(p[5], 0);
        // Media length counts everything after the prefix: 12 + 160 = 172.
        EXPECT_EQ(p[6] | p[7] << 8, 172);
        // 0x80 is RTP version 2 with no padding, extension or CSRC; payload type 0 and the zeroed
        // SSRC in bytes 16 to 19 follow.
        EXPECT_EQ(p[8], 0x80);
        EXPECT_EQ(p[9], 0);
        EXPECT_EQ(p[10] << 8 | p[11], c.seq);
        EXPECT_EQ(uint32_t(p[12]) << 24 | p[13] << 16 | p[14] << 8 | p[15], c.ts);
        EXPECT_EQ(p[16] | p[17] | p[18] | p[19], 0);
        EXPECT_EQ(p[20], 0xFF);
    }
    uint8_t rtp[12];
    // makeRTP writes the payload type byte chosen by its second argument; type 7 shares code 0
    // with type 0.
    for (auto [type, pt] : {std::pair{0, 0}, {1, 8}, {2, 102}, {7, 0}}) {
        KVRAudioPayload::makeRTP(rtp, type, 0);
        EXPECT_EQ(rtp[1], pt);
    }
}

TEST(KVRAudioPayload, ParseChecksLengthsAgainstRealBytes) {
    std::array<uint8_t, 160> g711{};
    for (size_t i = 0; i < g711.size(); ++i) g711[i] = static_cast<uint8_t>(i);
    auto good = KVRAudioPayload::build(5, 9, g711);
    auto ok = KVRAudioPayload::parse(good);
    ASSERT_TRUE(ok) << ok.reason();
    ASSERT_EQ(ok->kind, KVRAudioPayload::Kind::Frame);
    EXPECT_EQ(ok->level, 9);
    // coded points into the input buffer rather than into a copy.
    EXPECT_EQ(ok->coded.data(), good.data() + 20);

    // Header flag set: the frame starts right after the prefix.
    auto flagged = good;
    // Byte 5 is the header flag; when it is set, no RTP header is expected.
    flagged[5] = 1;
    auto f = KVRAudioPayload::parse(flagged);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->kind, KVRAudioPayload::Kind::Frame);
    EXPECT_EQ(f->coded.data(), flagged.data() + 8);

    // What each payload reads as: "silence", "frame", or the refusal's reason.
    auto withLength = [&](int16_t len, size_t size) -> std::string {
        auto p = good;
        p[6] = static_cast<uint8_t>(len);
        p[7] = static_cast<uint8_t>(static_cast<uint16_t>(len) >> 8);
        p.resize(size);
        auto parsed = KVRAudioPayload::parse(p);
        if (parsed) return parsed->kind == KVRAudioPayload::Kind::Silence ? "silence" : "frame";
        return parsed.reason();
    };
    using ::testing::StartsWith;
    // 172 with 179 bytes claims one more byte than follows the prefix, and 171 with 180 bytes is
    // one short of an RTP header plus a 160-byte frame; each reason starts with the stated value.
    EXPECT_THAT(withLength(172, 179), StartsWith("media length 172 "));  // datagram cut short
    EXPECT_THAT(withLength(171, 180), StartsWith("media length 171 "));  // too short for RTP + frame
    EXPECT_THAT(withLength(30000, 180), StartsWith("media length 30000 "));
    // A length that matches the bytes but is short, 8 + 25 = 33, reads as silence rather than a
    // refusal, and so does a negative one.
    EXPECT_EQ(withLength(25, 33), "silence");
    EXPECT_EQ(withLength(-7, 8), "silence");
    EXPECT_EQ(withLength(172, 7), "shorter than the 8-byte prefix");
    EXPECT_EQ(withLength(172, 0), "shorter than the 8-byte prefix");
}

TEST(CPacketBuffer, GrowsWhenFullAndKeepsOrder) {
    CPacketBuffer buf;
    // A new buffer has one slot; each put into a full buffer adds one.
    EXPECT_EQ(buf.slotCount(), 1u);
    for (uint8_t i = 1; i <= 3; ++i) ASSERT_TRUE(buf.put(std::vector<uint8_t>(320, i)));
    EXPECT_EQ(buf.slotCount(), 3u);
    EXPECT_EQ(buf.packetCount(), 3u);
    std::vector<uint8_t> out(CPacketBuffer::kSlotBytes);
    int32_t len = 0;
    for (uint8_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(buf.get(out, len));
        EXPECT_EQ(len, 320);
        EXPECT_EQ(out[0], i);
    }
    EXPECT_FALSE(buf.get(out, len));

    // Interleaved use after wrapping: slots are reused, growth only when full, FIFO throughout.
    uint8_t next = 10, expect = 10;
    size_t peak = 0;
    for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < round % 5; ++k) buf.put(std::vector<uint8_t>(4, next++));
        peak = std::max<size_t>(peak, buf.packetCount());
        // Round r puts r % 5 packets and takes up to (r + 1) % 4, so the count rises and falls and
        // the ring wraps; expect tracks the next value due out.
        for (int k = 0; k < (round + 1) % 4 && buf.get(out, len); ++k) EXPECT_EQ(out[0], expect++);
    }
    while (buf.get(out, len)) EXPECT_EQ(out[0], expect++);
    EXPECT_EQ(expect, next);
    // Growth happens only when full, so the slot count ends at the most packets ever held at once,
    // never below the three slots from the first part.
    EXPECT_EQ(buf.slotCount(), std::max<size_t>(peak, 3));
}

TEST(CPacketBuffer, RefusesOversizeAndTooSmallDestination) {
    CPacketBuffer buf;
    EXPECT_FALSE(buf.put(std::vector<uint8_t>(CPacketBuffer::kSlotBytes + 1)));
    EXPECT_EQ(buf.packetCount(), 0u);
    ASSERT_TRUE(buf.put(std::vector<uint8_t>(320, 7)));
    std::vector<uint8_t> tiny(10);
    int32_t len = 0;
    // A destination smaller than the stored packet fails without taking the packet.
    EXPECT_FALSE(buf.get(tiny, len));
    EXPECT_EQ(buf.packetCount(), 1u);  // still there for a proper reader
    buf.clear();
    EXPECT_EQ(buf.packetCount(), 0u);
    EXPECT_FALSE(buf.get(tiny, len));
}
