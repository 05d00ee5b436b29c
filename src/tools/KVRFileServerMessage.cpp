/*
 * Encodes and decodes file server messages. build writes the 16-byte header and the payload.
 * buildPath and buildRename encode UTF-16 paths and check them against the request cap before
 * calling build. parsePath and parseRename decode received payloads. KVRFileServerFramer keeps
 * bytes not yet used in buf_ between feed calls, and after its first refusal it stays refused
 * until reset.
 */
#include "tools/KVRFileServerMessage.h"

#include <algorithm>
#include <cstring>

#include "app/KVRByteReader.h"
#include "app/KVRByteWriter.h"
#include "app/KVRUtf16.h"

namespace {
constexpr uint8_t kMagic[8] = {'Q', 'R', 'V', 'F', 'I', 'L', 'E', 0};

void appendUtf16(KVRByteWriter& w, std::u16string_view text) {
    // Each unit goes through the writer's u16, the same encoding the header fields use.
    for (char16_t u : text) w.u16(static_cast<uint16_t>(u));
}

std::u16string readUtf16(std::span<const uint8_t> bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    // Bytes are paired low byte first; the parse functions refuse odd lengths before they get
    // here.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(bytes[i] | (static_cast<uint16_t>(bytes[i + 1]) << 8)));
    return out;
}
}  // namespace

std::vector<uint8_t> KVRFileServerMessage::build(KVRFileServerCommand command, uint16_t status,
                                                 std::span<const uint8_t> payload) {
    // The payload is cut to 65535 bytes, the most the 16-bit length field can state, and the
    // header gives the cut length.
    const size_t n = std::min(payload.size(), kMaxReplyPayload);
    KVRByteWriter w(kHeader + n);
    // 8 magic bytes plus four 16-bit fields make up the 16 bytes of kHeader.
    w.bytes(kMagic).u16(static_cast<uint16_t>(command)).u16(status).u16(0).u16(static_cast<uint16_t>(n));
    w.bytes(payload.first(n));
    return w.take();
}

KVRParseResult<std::vector<uint8_t>> KVRFileServerMessage::buildPath(KVRFileServerCommand command,
                                                                     std::string_view utf8Path) {
    const std::u16string units = kvr::utf8ToUtf16(utf8Path);
    // Example: 32500 units take 65000 bytes and fit; 32501 units are refused.
    if (units.size() * 2 > kMaxRequestPayload)
        return KVRParseResult<std::vector<uint8_t>>::refused("path of " + std::to_string(units.size()) +
                                                             " units does not fit a request");
    KVRByteWriter p(units.size() * 2);
    appendUtf16(p, units);
    return build(command, kStatusRequest, p.data());
}

KVRParseResult<std::vector<uint8_t>> KVRFileServerMessage::buildRename(std::string_view from, std::string_view to) {
    const std::u16string a = kvr::utf8ToUtf16(from), b = kvr::utf8ToUtf16(to);
    // The two separator units count toward the cap as well.
    if ((a.size() + b.size() + 2) * 2 > kMaxRequestPayload)
        return KVRParseResult<std::vector<uint8_t>>::refused("rename paths do not fit a request");
    // The payload is the source, then 0x0001, then the target, then 0x0002.
    KVRByteWriter p;
    appendUtf16(p, a);
    p.u16(kFieldUnit);
    appendUtf16(p, b);
    p.u16(kRecordUnit);
    return build(KVRFileServerCommand::RenameFile, kStatusRequest, p.data());
}

KVRParseResult<std::string> KVRFileServerMessage::parsePath(std::span<const uint8_t> payload) {
    if (payload.size() % 2 != 0) return KVRParseResult<std::string>::refused("path payload has an odd length");
    return kvr::utf16ToUtf8(readUtf16(payload));
}

KVRParseResult<std::pair<std::string, std::string>> KVRFileServerMessage::parseRename(
    std::span<const uint8_t> payload) {
    using R = KVRParseResult<std::pair<std::string, std::string>>;
    if (payload.size() % 2 != 0) return R::refused("rename payload has an odd length");
    const std::u16string units = readUtf16(payload);
    // The first 0x0001 ends the source, so a later 0x0001 becomes part of the target.
    const size_t field = units.find(static_cast<char16_t>(kFieldUnit));
    if (field == std::u16string::npos) return R::refused("rename payload has no field separator");
    // Units after the record end are ignored.
    const size_t end = units.find(static_cast<char16_t>(kRecordUnit), field + 1);
    if (end == std::u16string::npos) return R::refused("rename payload has no record end");
    return std::pair{kvr::utf16ToUtf8(std::u16string_view(units).substr(0, field)),
                     kvr::utf16ToUtf8(std::u16string_view(units).substr(field + 1, end - field - 1))};
}

KVRParseResult<size_t> KVRFileServerFramer::feed(std::span<const uint8_t> bytes,
                                                 std::vector<KVRFileServerMessage>& out) {
    using R = KVRParseResult<size_t>;
    // After a refusal every feed is refused until reset, however good its bytes.
    if (broken_) return R::refused("stream already refused");
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    size_t taken = 0, at = 0;
    auto fail = [&](std::string why) {
        broken_ = true;
        buf_.clear();
        return R::refused(std::move(why));
    };
    // Whole messages are consumed by moving `at`; the buffer is trimmed only once, at the end.
    while (buf_.size() - at >= sizeof(kMagic)) {
        if (std::memcmp(buf_.data() + at, kMagic, sizeof(kMagic)) != 0) return fail("bad magic");
        if (buf_.size() - at < KVRFileServerMessage::kHeader) break;
        KVRByteReader r(std::span<const uint8_t>(buf_).subspan(at + sizeof(kMagic)));
        // The full header is in the buffer here, so these reads have their bytes; the zero field
        // is skipped without a check.
        const uint16_t command = *r.u16(), status = *r.u16();
        r.skip(2);
        const size_t length = *r.u16();
        // The length is checked before the payload arrives, so an oversized claim fails at once
        // instead of being buffered.
        if (length > max_)
            return fail("payload of " + std::to_string(length) + " bytes over the cap of " + std::to_string(max_));
        if (buf_.size() - at < KVRFileServerMessage::kHeader + length) break;
        auto payload = r.bytes(length);
        // Command and status are passed on as received; unknown commands are not refused here.
        out.push_back({command, status, std::vector<uint8_t>(payload->begin(), payload->end())});
        at += KVRFileServerMessage::kHeader + length;
        ++taken;
    }
    // A partial magic is checked as far as it goes, so garbage is refused without waiting for more.
    const size_t rest = buf_.size() - at;
    // Example: a rest of "QRX" fails now, while "QR" matches the start of the magic and waits for
    // more bytes.
    if (rest > 0 && rest < sizeof(kMagic) && std::memcmp(buf_.data() + at, kMagic, rest) != 0) return fail("bad magic");
    // Only the start of an unfinished message stays, which is what pending() reports.
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(at));
    return taken;
}
