/*
 * Builds and parses the 328-byte doc packet and provides the text-cutting helpers both directions
 * use. parse reads the header at fixed offsets, then checks the announced record length against
 * the cap, the bytes received and the mode's minimum before it copies the record. build writes the
 * same layout and cuts each text field so it keeps a trailing zero.
 */
#include "board/KVRDocPacket.h"

#include "app/KVRByteReader.h"
#include "app/KVRByteWriter.h"
#include "app/KVRUtf16.h"
#include "board/KVRDrawMode.h"

namespace KVRBoardText {

std::string_view utf8Prefix(std::string_view utf8, size_t maxBytes) {
    if (utf8.size() <= maxBytes) return utf8;
    // Example: "aé" is 3 bytes (61 C3 A9). With maxBytes 2, utf8[2] is the continuation byte A9,
    // so n steps back to 1 and "a" is returned.
    size_t n = maxBytes;
    // Step back over continuation bytes to the lead byte of the character that would be cut.
    while (n > 0 && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
    return utf8.substr(0, n);
}

std::u16string utf16Prefix(std::string_view utf8, size_t maxUnits) {
    std::u16string u = kvr::utf8ToUtf16(utf8);
    if (u.size() <= maxUnits) return u;
    size_t n = maxUnits;
    // A high surrogate as the last kept unit would lose its partner, so it is dropped too: with
    // maxUnits 127 and a pair at indexes 126 and 127, 126 units are kept.
    if (n > 0 && u[n - 1] >= 0xD800 && u[n - 1] <= 0xDBFF) --n;
    u.resize(n);
    return u;
}

std::string sanitizedUtf8(std::string_view bytes) { return kvr::utf16ToUtf8(kvr::utf8ToUtf16(bytes)); }

}  // namespace KVRBoardText

namespace KVRDocPacket {

// Modes not listed, clear-all among them, get 0 and so pass with any length, an empty record
// included.
size_t minimumRecordLength(int64_t drawMode) {
    switch (drawMode) {
        case DrawModeLine:
        case DrawModeRect:
        case DrawModeRectFill:
        case DrawModeCircle:
        case DrawModeCircleFill:
        case DrawModeEraserRect: return 132;
        case DrawModePen:
        case DrawModeHighlightPen:
        case DrawModeEraserPen: return 112;
        case DrawModeText:
        case DrawModeAction:
        case DrawModeRemove:
        case DrawModeMove: return 220;
        case DrawModeImage: return 118;
        case DrawModeMark: return 112;
        case DrawModeDocumentScroll:
        case DrawModeWebScroll: return 8;
        default: return 0;
    }
}

KVRParseResult<Parsed> parse(std::span<const uint8_t> packet) {
    using R = KVRParseResult<Parsed>;
    if (packet.size() < kHeaderSize)
        return R::refused("doc packet of " + std::to_string(packet.size()) + " bytes is shorter than its " +
                          std::to_string(kHeaderSize) + "-byte header");
    KVRByteReader r(packet);
    Parsed p;
    p.senderID = KVRBoardText::sanitizedUtf8(*r.fixedText(kSenderIDBytes));
    // The sender is in bytes 0–51 and the content name in 128 units at 64–319. The draw mode is at
    // 322, the record length at 324 and the record from 328. The size check above covers every
    // read here.
    r.seek(64);
    p.contentName = *r.fixedUtf16(kContentNameUnits);
    r.seek(322);
    p.drawMode = *r.u16();
    const int32_t length = *r.i32();
    // Negative is tested before the cast, which would otherwise turn -1 into a huge size_t.
    if (length < 0 || static_cast<size_t>(length) > kMaxRecordLength)
        return R::refused("record length " + std::to_string(length) + " outside 0.." +
                          std::to_string(kMaxRecordLength));
    // Example: a 400-byte datagram allows at most 72 record bytes.
    if (kHeaderSize + static_cast<size_t>(length) > packet.size())
        return R::refused("record length " + std::to_string(length) + " runs past the " +
                          std::to_string(packet.size()) + " bytes received");
    const size_t minimum = minimumRecordLength(p.drawMode);
    if (static_cast<size_t>(length) < minimum)
        return R::refused("record of " + std::to_string(length) + " bytes is shorter than the " +
                          std::to_string(minimum) + " that mode " + std::to_string(p.drawMode) + " needs");
    const auto record = packet.subspan(kHeaderSize, static_cast<size_t>(length));
    p.record.assign(record.begin(), record.end());
    return p;
}

std::vector<uint8_t> build(std::string_view senderID, std::string_view contentName, uint16_t drawMode,
                           std::span<const uint8_t> record) {
    KVRByteWriter w(kHeaderSize + record.size());
    w.fixedText(KVRBoardText::utf8Prefix(senderID, kSenderIDBytes - 1), kSenderIDBytes);
    // Bytes 52–63. The value at 60 is 264 plus the record size, which is the byte count from
    // offset 64 to the end (256 name bytes, 8 trailer bytes, the record).
    w.u8(10).zeros(3).i32(1).i32(static_cast<int32_t>(264 + record.size()));
    const std::u16string name = KVRBoardText::utf16Prefix(contentName, kMaxContentNameUnits);
    for (char16_t c : name) w.u16(static_cast<uint16_t>(c));
    // At most 127 units are written, so at least one zero unit follows the name.
    w.zeros((kContentNameUnits - name.size()) * 2);
    w.u16(3).u16(drawMode).i32(static_cast<int32_t>(record.size())).bytes(record);
    return w.take();
}

}  // namespace KVRDocPacket
