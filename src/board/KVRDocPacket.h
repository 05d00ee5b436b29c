#pragma once
// The doc packet: a 328-byte header (sender, content name, draw mode, record length) and one draw
// record. It is the payload of one relay board-data datagram, so every field of a received one is
// checked against what actually arrived before the record is looked at.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/KVRParseResult.h"

namespace KVRDocPacket {
constexpr size_t kHeaderSize = 328;
constexpr size_t kMaxRecordLength = 736;   // the part after offset 64 is at most 1000 bytes
constexpr size_t kSenderIDBytes = 52;      // UTF-8, at most 51 bytes and a zero
constexpr size_t kContentNameUnits = 128;  // UTF-16LE, at most 127 units and a zero
constexpr size_t kMaxContentNameUnits = 127;

struct Parsed {
    std::string senderID;
    std::string contentName;
    uint16_t drawMode = 0;
    // A copy of exactly the announced length: the result outlives the buffer it was parsed from, which
    // is often a temporary or a socket buffer that is reused for the next datagram.
    std::vector<uint8_t> record;
};

// The smallest record a mode can carry (0 for modes without a record or unknown to us).
size_t minimumRecordLength(int64_t drawMode);

// Refused when the buffer is shorter than the header, the record length is negative, above 736, runs
// past the received bytes or is below the mode's minimum. The length at offset 60 is not trusted.
KVRParseResult<Parsed> parse(std::span<const uint8_t> packet);

// Header and record; the sender is cut to 51 bytes and the content name to 127 units, never inside a
// character.
std::vector<uint8_t> build(std::string_view senderID, std::string_view contentName, uint16_t drawMode,
                           std::span<const uint8_t> record);
}  // namespace KVRDocPacket

namespace KVRBoardText {
// The longest prefix of `utf8` of at most `maxBytes` bytes that ends on a character boundary.
std::string_view utf8Prefix(std::string_view utf8, size_t maxBytes);
// The text as UTF-16, cut to at most `maxUnits` units, never between the halves of a surrogate pair.
std::u16string utf16Prefix(std::string_view utf8, size_t maxUnits);
// Received UTF-8 made valid: a sequence cut by a sender's field becomes U+FFFD.
std::string sanitizedUtf8(std::string_view bytes);
}  // namespace KVRBoardText
