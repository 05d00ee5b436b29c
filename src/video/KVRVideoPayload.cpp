/*
 * Writes and reads the 60-byte video header and checks a received payload. writeHeader lays the
 * fields out in wire order through a byte writer, and parsePayload reads them back in the same
 * order. It then validates the single segment that follows against both the header and the bytes
 * that really arrived.
 */
#include "video/KVRVideoPayload.h"

#include <cstring>

#include "app/KVRByteReader.h"
#include "app/KVRByteWriter.h"

namespace kvr::video {

void writeHeader(const KVRVideoHeader& h, std::span<uint8_t> out) {
    // A buffer that is too small is left untouched, and no error is reported.
    if (out.size() < kHeaderSize) return;
    KVRByteWriter w(kHeaderSize);
    w.u8(h.keyFrame)
        .u8(h.cameraNumber)
        .u16(h.codec)
        .u32(h.pictureSize)
        .bytes(h.picture.encode())
        .u32(h.frameIndex)
        .u32(h.segmentLength);
    std::memcpy(out.data(), w.data().data(), kHeaderSize);
}

KVRParseResult<KVRParsedVideoPayload> parsePayload(std::span<const uint8_t> payload) {
    auto refuse = [](const char* reason) { return KVRParseResult<KVRParsedVideoPayload>::refused(reason); };
    // A failed read does not advance the reader, so later fields could still be read from the wrong
    // offset: the whole header must be there before any field is taken.
    if (payload.size() < kHeaderSize) return refuse("shorter than the video header");
    KVRByteReader r(payload);
    KVRParsedVideoPayload p;
    auto key = r.u8();
    auto cam = r.u8();
    auto codec = r.u16();
    auto picSize = r.u32();
    auto bmiBytes = r.bytes(KVRBitmapInfo::kSize);
    auto frame = r.u32();
    auto segLen = r.u32();
    std::optional<KVRBitmapInfo> bmi;
    if (bmiBytes) bmi = KVRBitmapInfo::decode(*bmiBytes);
    // Any missing field, including a bitmap info that does not decode, refuses the payload as a
    // whole.
    if (!key || !cam || !codec || !picSize || !bmi || !frame || !segLen) return refuse("shorter than the video header");
    p.header.keyFrame = *key;
    p.header.cameraNumber = *cam;
    p.header.codec = *codec;
    p.header.pictureSize = *picSize;
    p.header.picture = *bmi;
    p.header.frameIndex = *frame;
    p.header.segmentLength = *segLen;
    // The segment must carry at least one data byte after its 4-byte header and no more than 768,
    // so segmentLength 5 to 772 passes.
    if (*segLen <= kSegmentHeaderSize || *segLen > kSegmentMax) return refuse("segment length out of range");
    auto segment = r.bytes(*segLen);
    if (!segment) return refuse("segment longer than the datagram");
    KVRByteReader s(*segment);
    // These reads cannot fail, because segLen above 4 guarantees the 4 segment-header bytes.
    p.segmentHeader.totalSegments = *s.u8();
    p.segmentHeader.index = *s.u8();
    p.segmentHeader.dataLength = *s.u16();
    if (p.segmentHeader.totalSegments == 0) return refuse("frame of zero segments");
    if (p.segmentHeader.index >= p.segmentHeader.totalSegments) return refuse("segment index beyond the count");
    // Example: segmentLength 468 must carry dataLength 464. Bytes past the segment are not
    // examined.
    if (p.segmentHeader.dataLength == 0 || p.segmentHeader.dataLength != *segLen - kSegmentHeaderSize)
        return refuse("segment data length disagrees with the segment length");
    p.segment = *segment;
    return p;
}

}  // namespace kvr::video
