/*
 * Builds and checks the 180-byte audio payload. build writes the prefix through KVRByteWriter,
 * then an RTP header from makeRTP, then the G.711 frame. parse reads the prefix with KVRByteReader
 * and hands the rest to parseMedia. parseMedia decides between silence and a frame, and bounds the
 * frame by both the announced and the received length. Parsed.coded points into the caller's
 * buffer, so it is usable only while that buffer lives.
 */
#include "audio/KVRAudioPayload.h"

#include "app/KVRByteReader.h"
#include "app/KVRByteWriter.h"

#include <string>

namespace KVRAudioPayload {

void makeRTP(std::span<uint8_t, kRTPHeaderSize> out, int codecType, uint32_t frameIdx, uint32_t syncSource) {
    uint8_t payloadType = 0;
    if (codecType == 1)
        payloadType = 8;
    else if (codecType == 2)
        payloadType = 102;
    // Sequence and timestamp both start at 1000, and the timestamp advances 160 samples per frame.
    // For example, frameIdx 5 gives sequence 1005 and timestamp 1800. The uint16_t cast wraps the
    // sequence every 65536 frames.
    const auto sequence = static_cast<uint16_t>(frameIdx + 1000);
    const uint32_t timestamp = frameIdx * 160u + 1000u;
    // 0x80 is RTP version 2 with no padding, no extension and no CSRCs.
    out[0] = 0x80;
    out[1] = payloadType;
    out[2] = static_cast<uint8_t>(sequence >> 8);
    out[3] = static_cast<uint8_t>(sequence);
    // Big-endian: shifts of 24, 16, 8 and 0 put the most significant byte first.
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        out[8 + i] = static_cast<uint8_t>(syncSource >> (24 - 8 * i));
    }
}

std::vector<uint8_t> build(uint32_t frameCounter, uint8_t level, std::span<const uint8_t, kCodedFrameBytes> g711,
                           uint32_t syncSource) {
    uint8_t rtp[kRTPHeaderSize];
    // The counter includes this frame, so the RTP index is one less: counter 1 gives index 0 and
    // sequence 1000. Codec 0 gives payload type 0.
    makeRTP(rtp, 0, frameCounter - 1, syncSource);
    KVRByteWriter w(kPayloadSize);
    w.u32(frameCounter).u8(level).u8(0).i16(kMediaLength).bytes(rtp).bytes(g711);
    return w.take();
}

KVRParseResult<Parsed> parseMedia(int headerFlag, std::span<const uint8_t> media, int mediaLength) {
    Parsed p;
    p.headerFlag = static_cast<uint8_t>(headerFlag);
    p.mediaLength = static_cast<int16_t>(mediaLength);
    // Any media length up to 25, zero and negatives included, is silence and is never refused,
    // whatever arrived.
    if (mediaLength <= kSilenceMediaLength) {
        p.kind = Kind::Silence;
        return p;
    }
    // A nonzero flag means the media starts with the coded frame. Flag 0 means a 12-byte RTP
    // header comes first, so the announced length must reach at least 172, and at least 172 bytes
    // must have arrived.
    const size_t skip = headerFlag != 0 ? 0 : kRTPHeaderSize;
    // The frame must lie inside both what the sender announced and what actually arrived.
    if (static_cast<size_t>(mediaLength) < skip + kCodedFrameBytes || static_cast<size_t>(mediaLength) > media.size())
        return KVRParseResult<Parsed>::refused("media length " + std::to_string(mediaLength) + " does not match the " +
                                               std::to_string(media.size()) + " media bytes that arrived");
    KVRByteReader r(media);
    r.skip(skip);
    // The check above puts skip + 160 within both lengths, so this read always yields the frame.
    p.coded = *r.bytes(kCodedFrameBytes);
    p.kind = Kind::Frame;
    return p;
}

KVRParseResult<Parsed> parse(std::span<const uint8_t> payload) {
    KVRByteReader r(payload);
    auto counter = r.u32();
    auto level = r.u8();
    auto flag = r.u8();
    auto length = r.i16();
    // Any field that is missing means fewer than 8 bytes arrived, so nothing beyond the prefix is
    // examined.
    if (!counter || !level || !flag || !length)
        return KVRParseResult<Parsed>::refused("shorter than the " + std::to_string(kPrefixSize) + "-byte prefix");
    // The reads above guarantee 8 bytes, so the subspan from offset 8 is valid, possibly empty.
    auto p = parseMedia(*flag, payload.subspan(kPrefixSize), *length);
    if (!p) return p;
    p->frameCounter = *counter;
    p->level = *level;
    return p;
}

}  // namespace KVRAudioPayload
