#pragma once
// The chat payload of relay commands 15 and 44: sub-room number, sender id, colour, then the message as
// UTF-16LE code units. Receivers take the sender from the relay header, never from the payload.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/KVRParseResult.h"

struct KVRTextColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const KVRTextColor&) const = default;
};

namespace KVRChatPayload {
constexpr size_t kSenderOffset = 4;
constexpr size_t kSenderField = 192;
constexpr size_t kColorOffset = 196;
constexpr size_t kTextOffset = 200;
// The sender's buffer: 200 bytes of header and 348 code units of text.
constexpr size_t kBufferSize = 896;
constexpr size_t kMaxUnits = (kBufferSize - kTextOffset) / 2;  // 348

// UTF-16 code units of a UTF-8 text (what the limit counts).
size_t unitCount(std::string_view utf8);
// The longest head of `utf8` that fits the limit, cut between characters, never inside one.
std::string cutToLimit(std::string_view utf8, size_t maxUnits = kMaxUnits);

// The first 200 + 2n bytes of the cleared buffer. Refused when the text is longer than 348 code units
// (it would not fit the buffer) or the sender id does not fit its field.
KVRParseResult<std::vector<uint8_t>> build(int32_t subRoomNo, std::string_view senderID, KVRTextColor color,
                                           std::string_view utf8Text);

struct Message {
    std::string senderID;  // from the relay header
    std::string text;      // UTF-8; an unpaired surrogate shows as U+FFFD
    KVRTextColor color;
};
// A whole received datagram, relay header included. Refused when the header does not parse or the
// payload is shorter than its 200-byte header. The text is the payload's whole code units from offset
// 200 up to the first zero unit, at most 348 of them (what a sender may type); an odd trailing byte is
// not part of it.
KVRParseResult<Message> parse(std::span<const uint8_t> datagram);
}  // namespace KVRChatPayload
