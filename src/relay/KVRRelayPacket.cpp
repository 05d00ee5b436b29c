/*
 * Maps relay commands to their kind and to their forwarded numbers, and writes or reads the fixed
 * header in front of a payload through the byte writer and reader.
 */
#include "relay/KVRRelayPacket.h"

#include "app/KVRByteReader.h"
#include "app/KVRByteWriter.h"

KVRRelayPacket::Kind KVRRelayPacket::classify(uint8_t command) {
    using namespace KVRRelayCommand;
    switch (command) {
        case kNATInfo:
        case kEnterRoom:
        case kExitRoom:
        case kReply: return Kind::Reply;
        case kAudio:
        case kRelayedAudio: return Kind::Audio;
        case kVideo:
        case kRelayedVideo: return Kind::Video;
        case kDoc:
        case kRelayedDoc: return Kind::Doc;
        case kText:
        case kRelayedText: return Kind::Text;
        case kAliveCheck: return Kind::AliveCheck;
        default: return Kind::Other;
    }
}

uint8_t KVRRelayPacket::relayedCommand(uint8_t command) {
    // Only the four media commands shift: kVideo 13 becomes 13 - 12 + 41 = 42, while kNATInfo 1 or
    // kReply 50 lies outside the range and comes back as is.
    if (command >= KVRRelayCommand::kAudio && command <= KVRRelayCommand::kText)
        return static_cast<uint8_t>(command - KVRRelayCommand::kAudio + KVRRelayCommand::kRelayedAudio);
    return command;
}

std::optional<std::vector<uint8_t>> KVRRelayPacket::encode(uint8_t command, uint8_t subCommand, int32_t subRoomNo,
                                                           std::string_view userID, std::span<const uint8_t> payload) {
    // Checked before any byte is written, so a caller never gets a datagram with a cut id or an
    // oversized length field.
    if (userID.size() > kMaxUserID || payload.size() > kMaxPayload) return std::nullopt;
    KVRByteWriter w(kHeaderSize + payload.size());
    // The fields add up to the header: 1 + 1 + 2 reserved + 4 + 24 + 2 for the length = 34 bytes.
    w.u8(command).u8(subCommand).zeros(2).i32(subRoomNo).fixedText(userID, kUserIDField);
    w.u16(static_cast<uint16_t>(payload.size())).bytes(payload);
    return w.take();
}

KVRParseResult<KVRRelayPacket::Decoded> KVRRelayPacket::decode(std::span<const uint8_t> datagram) {
    // With at least 34 bytes present, every header read below has its bytes, so their results are
    // dereferenced without a check.
    if (datagram.size() < kHeaderSize) return KVRParseResult<Decoded>::refused("shorter than the header");
    KVRByteReader r(datagram);
    Decoded d;
    d.header.command = *r.u8();
    d.header.subCommand = *r.u8();
    r.skip(2);
    d.header.subRoomNo = *r.i32();
    d.header.userID = *r.fixedText(kUserIDField);
    d.header.payloadLength = *r.u16();
    auto payload = r.bytes(d.header.payloadLength);
    if (!payload) return KVRParseResult<Decoded>::refused("payload length beyond its end");
    d.payload = *payload;
    return d;
}
