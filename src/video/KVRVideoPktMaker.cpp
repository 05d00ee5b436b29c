/*
 * Cuts one borrowed encoded frame into numbered segments. setPacket records the frame and its
 * count; getPacket then hands out the segments in order, each behind a 4-byte header of count,
 * index and little-endian data length.
 */
#include "video/KVRVideoPktMaker.h"

#include <algorithm>
#include <cstring>

#include "video/KVRVideoPayload.h"

uint32_t KVRVideoPktMaker::segmentsFor(uint32_t size) {
    // Rounds up in 64 bits so that sizes near the 32-bit limit cannot overflow: 768 bytes need 1
    // segment and 769 need 2.
    return static_cast<uint32_t>((static_cast<uint64_t>(size) + kvr::video::kSegmentDataMax - 1) /
                                 kvr::video::kSegmentDataMax);
}

uint8_t KVRVideoPktMaker::setPacket(const uint8_t* data, uint32_t size) {
    // Clearing first means a refused frame leaves nothing borrowed.
    reset();
    const uint32_t count = segmentsFor(size);
    // The count travels in 8 bits: a frame of more segments cannot be described, so none are made.
    if (!data || count == 0 || count > kvr::video::kSegmentsPerFrameMax) return 0;
    m_lpszPktBuff = data;
    m_nPktSize = size;
    m_nRPktSize = size;
    m_ucTPktCnt = static_cast<uint8_t>(count);
    return m_ucTPktCnt;
}

uint32_t KVRVideoPktMaker::getPacket(uint32_t number, std::span<uint8_t> packet) {
    // number is only checked against the count. The data taken is always the next unsent part, so
    // segments must be fetched in order from 0.
    if (!m_lpszPktBuff || number >= m_ucTPktCnt || m_nRPktSize == 0) return 0;
    const uint32_t n = std::min<uint32_t>(m_nRPktSize, kvr::video::kSegmentDataMax);
    if (packet.size() < kvr::video::kSegmentHeaderSize + n) return 0;
    packet[0] = m_ucTPktCnt;
    packet[1] = ucPktIdx;
    // A 464-byte tail is written as the bytes 0xD0, 0x01.
    packet[2] = static_cast<uint8_t>(n & 0xff);
    packet[3] = static_cast<uint8_t>(n >> 8);
    std::memcpy(packet.data() + kvr::video::kSegmentHeaderSize, m_lpszPktBuff + (m_nPktSize - m_nRPktSize), n);
    m_nRPktSize -= n;
    ++ucPktIdx;
    return kvr::video::kSegmentHeaderSize + n;
}

void KVRVideoPktMaker::reset() {
    m_ucTPktCnt = 0;
    ucPktIdx = 0;
    m_lpszPktBuff = nullptr;
    m_nPktSize = 0;
    m_nRPktSize = 0;
}
