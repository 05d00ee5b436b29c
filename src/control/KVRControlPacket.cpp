/*
 * Builds and parses control packets: encode writes the header fields and then the text, decode
 * accepts exactly one packet, and KVRControlFramer cuts a growing stream buffer into packets using
 * each header's length field.
 */
#include "control/KVRControlPacket.h"

#include "app/KVRByteReader.h"
#include "app/KVRByteWriter.h"

#include <string>

std::string KVRControlPacket::payloadText() const {
    size_t len = 0;
    while (len < payload.size() && payload[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(payload.data()), len);
}

std::vector<uint8_t> KVRControlPacket::encode(uint16_t command, uint16_t subCommand, std::string_view text) {
    // The cut keeps the length within the 16-bit field; the reserved field is written as zero.
    if (text.size() > kMaxPayload) text = text.substr(0, kMaxPayload);
    KVRByteWriter w(kHeaderSize + text.size());
    w.u16(command).u16(subCommand).u16(0).u16(static_cast<uint16_t>(text.size())).text(text);
    return w.take();
}

std::vector<uint8_t> KVRControlPacket::encode() const {
    return encode(command, subCommand, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

KVRParseResult<KVRControlPacket> KVRControlPacket::decode(std::span<const uint8_t> bytes) {
    using Result = KVRParseResult<KVRControlPacket>;
    KVRByteReader r(bytes);
    auto cmd = r.u16();
    auto sub = r.u16();
    bool reserved = r.skip(2);
    auto len = r.u16();
    // Each read yields nothing when the bytes run short, so any missing field means an incomplete
    // header.
    if (!cmd || !sub || !reserved || !len) return Result::refused("shorter than the header");
    if (*len > kMaxPayload)
        return Result::refused("payload length " + std::to_string(*len) + " beyond " + std::to_string(kMaxPayload));
    // Trailing or missing bytes are refused, which makes the later body read safe to dereference.
    if (r.remaining() != *len)
        return Result::refused("payload length " + std::to_string(*len) + " disagrees with the " +
                               std::to_string(r.remaining()) + " bytes after the header");
    auto body = r.bytes(*len);
    KVRControlPacket p;
    p.command = *cmd;
    p.subCommand = *sub;
    p.payload.assign(body->begin(), body->end());
    return p;
}

KVRControlFramer::Status KVRControlFramer::feed(std::span<const uint8_t> bytes, std::vector<KVRControlPacket>& out) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    size_t pos = 0;
    Status status = Status::Ok;
    while (buffer_.size() - pos >= KVRControlPacket::kHeaderSize) {
        KVRByteReader r(std::span<const uint8_t>(buffer_).subspan(pos));
        // The loop condition guarantees eight header bytes, so these reads are not checked.
        uint16_t cmd = *r.u16();
        uint16_t sub = *r.u16();
        r.skip(2);
        uint16_t len = *r.u16();
        if (len > KVRControlPacket::kMaxPayload) {
            lastAnnounced_ = len;
            status = Status::Oversize;
            break;
        }
        // An incomplete body stops the loop and waits for the next feed. Example: 20 buffered
        // bytes whose first header announces 4 yield one 12-byte packet and pos 12; the next
        // header announces 10 but no body bytes follow, so those 8 bytes stay buffered.
        if (r.remaining() < len) break;
        KVRControlPacket p;
        p.command = cmd;
        p.subCommand = sub;
        auto body = r.bytes(len);
        p.payload.assign(body->begin(), body->end());
        out.push_back(std::move(p));
        pos += KVRControlPacket::kHeaderSize + len;
    }
    if (status == Status::Oversize) {
        // Packets already moved to out stay there; the rest of the stream, including the bytes
        // after the bad header, is dropped.
        buffer_.clear();
    } else {
        // Only the consumed bytes are removed; a partial packet waits at the front of the buffer.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    return status;
}
