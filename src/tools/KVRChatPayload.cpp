/*
 * Builds and reads chat payloads laid out as a 4-byte sub-room number, a 192-byte sender field, a
 * 4-byte packed colour at 196 and UTF-16 text from 200. Lengths are counted in UTF-16 code units,
 * so text is converted from UTF-8 before any limit is applied and back afterwards. build refuses
 * what would not fit; parse accepts any payload that holds the header, takes the sender from the
 * relay header and cuts the text to the same 348-unit limit.
 */
#include "tools/KVRChatPayload.h"

#include <algorithm>

#include "app/KVRByteReader.h"
#include "app/KVRByteWriter.h"
#include "app/KVRUtf16.h"
#include "relay/KVRRelayPacket.h"

namespace KVRChatPayload {

size_t unitCount(std::string_view utf8) { return kvr::utf8ToUtf16(utf8).size(); }

std::string cutToLimit(std::string_view utf8, size_t maxUnits) {
    std::u16string units = kvr::utf8ToUtf16(utf8);
    if (units.size() <= maxUnits) return std::string(utf8);
    size_t n = maxUnits;
    // A high surrogate as the last kept unit would lose its partner, so the cut moves back one
    // unit: with maxUnits 3 and an emoji at units 2 and 3, two units remain.
    if (n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;  // keep the pair whole
    return kvr::utf16ToUtf8(std::u16string_view(units).substr(0, n));
}

KVRParseResult<std::vector<uint8_t>> build(int32_t subRoomNo, std::string_view senderID, KVRTextColor color,
                                           std::string_view utf8Text) {
    std::u16string units = kvr::utf8ToUtf16(utf8Text);
    if (units.size() > kMaxUnits) {
        return KVRParseResult<std::vector<uint8_t>>::refused("chat message of " + std::to_string(units.size()) +
                                                             " code units is longer than " + std::to_string(kMaxUnits));
    }
    // One byte stays for the terminator; a cut id would name someone else.
    if (senderID.size() >= kSenderField) {
        return KVRParseResult<std::vector<uint8_t>>::refused("sender id does not fit the chat payload");
    }
    // Sized for the header plus two bytes per unit; no zero unit follows the text, so the payload
    // length gives its end.
    KVRByteWriter w(kTextOffset + 2 * units.size());
    w.i32(subRoomNo).fixedText(senderID, kSenderField);
    // Red goes in the low byte, green next and blue in the third; parse unpacks the same order.
    w.u32(static_cast<uint32_t>(color.red) | static_cast<uint32_t>(color.green) << 8 |
          static_cast<uint32_t>(color.blue) << 16);
    for (char16_t u : units) w.u16(static_cast<uint16_t>(u));
    return w.take();
}

KVRParseResult<Message> parse(std::span<const uint8_t> datagram) {
    auto decoded = KVRRelayPacket::decode(datagram);
    if (!decoded) return KVRParseResult<Message>::refused(decoded.reason());
    const auto payload = decoded->payload;
    if (payload.size() < kTextOffset) {
        return KVRParseResult<Message>::refused("chat payload of " + std::to_string(payload.size()) +
                                                " bytes is shorter than its " + std::to_string(kTextOffset) +
                                                "-byte header");
    }
    KVRByteReader r(payload);
    r.seek(kColorOffset);
    // The payload holds at least 200 bytes here, so the colour read has its bytes; value_or is
    // only a fallback.
    const uint32_t packed = r.u32().value_or(0);
    Message m;
    m.senderID = decoded->header.userID;
    m.color = KVRTextColor{static_cast<uint8_t>(packed & 0xff), static_cast<uint8_t>((packed >> 8) & 0xff),
                           static_cast<uint8_t>((packed >> 16) & 0xff)};
    std::u16string units;
    // No sender's buffer holds more than the limit; a longer text comes from a modified client and is cut
    // where ours would have stopped, a surrogate pair kept whole.
    const size_t count = std::min((payload.size() - kTextOffset) / 2, kMaxUnits);
    units.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto u = static_cast<char16_t>(r.u16().value_or(0));
        // The first zero unit ends the text, as in a zero-filled sender buffer.
        if (u == 0) break;
        units.push_back(u);
    }
    if (units.size() == kMaxUnits && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
    m.text = kvr::utf16ToUtf8(units);
    return m;
}

}  // namespace KVRChatPayload
