// Cutting encoded frames into segments and collecting them again, including hostile payloads.
#include <gtest/gtest.h>

#include <numeric>

#include "video/KVRVideoPayload.h"
#include "video/KVRVideoPktMaker.h"
#include "video/KVRVideoSgmntBuffer.h"

namespace {
// Bytes are filled as i*7 plus i/256, so each 256-byte block is shifted by one. For example, byte
// 0 is 0 and byte 256 is 1, which makes a misplaced segment change the joined bytes.
std::vector<uint8_t> bytesOf(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return v;
}

// setPacket returns the segment count, and getPacket writes segment k into a kSegmentMax buffer.
// The buffer is then shrunk to the length getPacket returned.
std::vector<std::vector<uint8_t>> cut(const std::vector<uint8_t>& frame) {
    KVRVideoPktMaker maker;
    uint8_t count = maker.setPacket(frame.data(), static_cast<uint32_t>(frame.size()));
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t k = 0; k < count; ++k) {
        std::vector<uint8_t> seg(kvr::video::kSegmentMax);
        seg.resize(maker.getPacket(k, seg));
        out.push_back(seg);
    }
    return out;
}

// Builds a raw segment by hand: byte 0 is the total, byte 1 the index, and bytes 2–3 a
// little-endian data length, followed by 0xAB filler. This lets tests forge headers that disagree
// with the content.
std::vector<uint8_t> segment(uint8_t total, uint8_t index, size_t dataLen) {
    std::vector<uint8_t> s(4 + dataLen, 0xAB);
    s[0] = total;
    s[1] = index;
    s[2] = static_cast<uint8_t>(dataLen & 0xff);
    s[3] = static_cast<uint8_t>(dataLen >> 8);
    return s;
}

bool put(KVRVideoSgmntBuffer& b, uint64_t frame, const std::vector<uint8_t>& s) {
    return b.putPacket(frame, s.data(), static_cast<uint32_t>(s.size()));
}
}  // namespace

TEST(KVRVideoPktMaker, SegmentBoundaries) {
    struct Case {
        size_t frame;
        std::vector<size_t> dataLengths;
    } cases[] = {{1, {1}}, {768, {768}}, {769, {768, 1}}, {1536, {768, 768}}, {195840, std::vector<size_t>(255, 768)}};
    for (const auto& c : cases) {
        auto frame = bytesOf(c.frame);
        auto segs = cut(frame);
        ASSERT_EQ(segs.size(), c.dataLengths.size()) << c.frame;
        std::vector<uint8_t> joined;
        for (size_t k = 0; k < segs.size(); ++k) {
            EXPECT_EQ(segs[k].size(), 4 + c.dataLengths[k]);
            // Every segment repeats the frame's total count in byte 0, and byte 1 holds its own
            // position.
            EXPECT_EQ(segs[k][0], segs.size() & 0xff);
            EXPECT_EQ(segs[k][1], k);
            EXPECT_EQ(segs[k][2] | segs[k][3] << 8, c.dataLengths[k]);
            joined.insert(joined.end(), segs[k].begin() + 4, segs[k].end());
        }
        // Concatenating the data parts in index order must reproduce the frame byte for byte.
        EXPECT_EQ(joined, frame);
    }
}

TEST(KVRVideoPktMaker, RefusesWhatItCannotDescribe) {
    KVRVideoPktMaker maker;
    auto big = bytesOf(195841);  // 256 segments do not fit the 8-bit count
    EXPECT_EQ(maker.setPacket(big.data(), static_cast<uint32_t>(big.size())), 0);
    // A zero-length frame also yields no segments.
    EXPECT_EQ(maker.setPacket(big.data(), 0), 0);
    std::vector<uint8_t> out(772);
    // After the refused setPacket, nothing is held, so asking for segment 0 writes nothing.
    EXPECT_EQ(maker.getPacket(0, out), 0u);
    ASSERT_EQ(maker.setPacket(big.data(), 100), 1);
    EXPECT_EQ(maker.getPacket(1, out), 0u);  // beyond the count
    std::vector<uint8_t> small(50);
    // Segment 0 of the 100-byte frame needs 104 bytes, and the 50-byte destination cannot hold it.
    EXPECT_EQ(maker.getPacket(0, small), 0u);  // destination too small
}

TEST(KVRVideoSgmntBuffer, CollectsAndHandsOutOnce) {
    // 2000 bytes cut as 768 + 768 + 464 gives three segments.
    auto frame = bytesOf(2000);
    auto segs = cut(frame);
    KVRVideoSgmntBuffer b;
    std::vector<uint8_t> dest(kvr::video::kFrameMax);
    for (size_t k = 0; k < segs.size(); ++k) {
        ASSERT_TRUE(put(b, 7, segs[k]));
        // getPacket returns 0 while the frame is incomplete and returns the full 2000 only when
        // the last of the three segments is in.
        EXPECT_EQ(b.getPacket(dest), k + 1 == segs.size() ? 2000u : 0u);
    }
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), dest.begin()));
    // A duplicated last segment does not hand the frame out again.
    put(b, 7, segs.back());
    EXPECT_EQ(b.getPacket(dest), 0u);
    // The duplicate is neither collected a second time nor counted: the count stays at three.
    EXPECT_EQ(b.collectedSegments(), segs.size());
}

TEST(KVRVideoSgmntBuffer, NewerFrameAbandonsUnfinished) {
    KVRVideoSgmntBuffer b;
    std::vector<uint8_t> dest(kvr::video::kFrameMax);
    ASSERT_TRUE(put(b, 5, segment(3, 0, 768)));
    ASSERT_TRUE(put(b, 5, segment(3, 1, 768)));
    // Frame 6 arriving while frame 5 holds two of its three segments makes the buffer drop frame
    // 5. Frame 6's single 10-byte segment is then complete on its own.
    ASSERT_TRUE(put(b, 6, segment(1, 0, 10)));
    EXPECT_EQ(b.frameIdx(), 6u);
    EXPECT_EQ(b.getPacket(dest), 10u);
}

TEST(KVRVideoSgmntBuffer, OldFramesAndRestart) {
    KVRVideoSgmntBuffer b;
    ASSERT_TRUE(put(b, 10, segment(2, 0, 100)));
    EXPECT_FALSE(put(b, 3, segment(1, 0, 100)));  // 7 below: refused, nothing changes
    EXPECT_EQ(b.frameIdx(), 10u);
    EXPECT_EQ(b.collectedSegments(), 1u);

    KVRVideoSgmntBuffer r;
    ASSERT_TRUE(put(r, 30, segment(2, 0, 100)));
    EXPECT_FALSE(put(r, 3, segment(1, 0, 100)));  // 27 below: the sender restarted
    EXPECT_EQ(r.frameIdx(), 0u);
    std::vector<uint8_t> dest(kvr::video::kFrameMax);
    ASSERT_TRUE(put(r, 1, segment(1, 0, 40)));
    EXPECT_EQ(r.getPacket(dest), 40u);
}

TEST(KVRVideoSgmntBuffer, HostileSegmentsAreRefused) {
    KVRVideoSgmntBuffer b;
    std::vector<uint8_t> dest(kvr::video::kFrameMax);
    // A 769-byte data part gives a 773-byte segment, one more than the 772 that 4 + 768 allows.
    EXPECT_FALSE(put(b, 1, segment(1, 0, 769)));  // 773 bytes
    // Three bytes cannot even hold the 4-byte segment header.
    EXPECT_FALSE(put(b, 1, std::vector<uint8_t>{1, 0, 0}));
    // A segment carrying no data is refused.
    EXPECT_FALSE(put(b, 1, segment(1, 0, 0)));
    EXPECT_FALSE(put(b, 1, segment(0, 0, 10)));  // a frame of no segments
    auto lying = segment(1, 0, 10);
    lying[2] = 200;  // claims more data than it carries
    EXPECT_FALSE(put(b, 1, lying));
    // A null pointer is refused before any byte is read.
    EXPECT_FALSE(b.putPacket(1, nullptr, 10));
    // More segments than announced are not collected: the bytes held per frame stay bounded.
    ASSERT_TRUE(put(b, 2, segment(2, 0, 768)));
    ASSERT_TRUE(put(b, 2, segment(2, 1, 768)));
    // A third segment arriving after the two announced ones is refused, even though it repeats a
    // valid index.
    EXPECT_FALSE(put(b, 2, segment(2, 1, 768)));
    EXPECT_EQ(b.collectedSegments(), 2u);
    std::vector<uint8_t> tiny(100);
    EXPECT_EQ(b.getPacket(tiny), 0u);  // destination too small: nothing copied
}

TEST(KVRVideoPayload, ParseChecksEveryLength) {
    KVRVideoHeader h;
    h.keyFrame = 1;
    h.cameraNumber = 1;
    h.picture = KVRBitmapInfo::forPicture(160, 120, KVRBitmapInfo::kFourCCDivx);
    h.frameIndex = 9;
    auto seg = segment(2, 1, 300);
    h.segmentLength = static_cast<uint32_t>(seg.size());
    // The header occupies the first 60 bytes and the segment follows, 4 + 300 = 304 bytes here.
    std::vector<uint8_t> payload(60);
    kvr::video::writeHeader(h, payload);
    payload.insert(payload.end(), seg.begin(), seg.end());
    auto p = kvr::video::parsePayload(payload);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->header.frameIndex, 9u);
    EXPECT_EQ(p->header.picture.biWidth, 160);
    EXPECT_EQ(payload[12] | payload[13] << 8, 160);  // width at offset 12
    EXPECT_EQ(p->segment.size(), 304u);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"truncated header", [](auto& v) { v.resize(59); }},
        // Cut inside the picture description: the fields after it must not be read from its bytes.
        {"cut in the picture description", [](auto& v) { v.resize(16); }},
        {"empty", [](auto& v) { v.clear(); }},
        {"truncated segment", [](auto& v) { v.resize(v.size() - 1); }},
        {"segment length 0", [](auto& v) { v[56] = v[57] = 0; }},
        {"segment length 773",
         [](auto& v) {
             // Bytes 56–57 are the low half of the little-endian segment length. Setting them to
             // 0x05, 0x03 makes 0x0305 = 773, just over the 772 limit.
             v[56] = 0x05;
             v[57] = 0x03;
         }},
        {"huge segment length", [](auto& v) { v[59] = 0xff; }},
        {"zero total", [](auto& v) { v[60] = 0; }},
        {"index beyond total", [](auto& v) { v[61] = 2; }},
        {"inner length mismatch", [](auto& v) { v[62] = 1; }},
    };
    // Each case damages its own copy of the valid payload. Parsing must fail and name a non-empty
    // reason, so no refusal goes unexplained.
    for (const auto& c : cases) {
        auto bad = payload;
        c.damage(bad);
        auto parsed = kvr::video::parsePayload(bad);
        EXPECT_FALSE(parsed) << c.name;
        EXPECT_FALSE(parsed.reason().empty()) << c.name;
    }
}
