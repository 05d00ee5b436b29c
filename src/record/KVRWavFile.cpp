/*
 * Finds where the samples of a voice WAV file lie. The reader opens the file, reads at most
 * kHeadBytes from its start, and passes them to the parser together with the file's full size. The
 * parser walks the RIFF chunks and requires an 8000 Hz mono 16-bit PCM fmt chunk before the data
 * chunk. Each refusal carries a reason string.
 */
#include "record/KVRWavFile.h"

#include <fstream>
#include <vector>

namespace {
// Little-endian: the bytes 40 1F 00 00 give 0x1F40, which is 8000.
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
bool tagIs(std::span<const uint8_t> b, size_t at, const char* tag) {
    for (size_t i = 0; i < 4; ++i)
        if (b[at + i] != static_cast<uint8_t>(tag[i])) return false;
    return true;
}
}  // namespace

KVRParseResult<KVRWavLayout> KVRWavFile::parseVoiceHeader(std::span<const uint8_t> head, uint64_t fileSize) {
    using R = KVRParseResult<KVRWavLayout>;
    // Keeps fileSize no smaller than any chunk body inside the head, so the subtraction for the
    // available bytes below cannot wrap.
    if (head.size() > fileSize) return R::refused("head longer than the file");
    if (head.size() < 12 || !tagIs(head, 0, "RIFF") || !tagIs(head, 8, "WAVE"))
        return R::refused("not a RIFF/WAVE file");
    bool haveFormat = false;
    size_t at = 12;
    // Each step needs the chunk's whole 8-byte header, tag and size, inside the head.
    while (at + 8 <= head.size()) {
        const uint32_t size = le32(head, at + 4);
        const size_t body = at + 8;
        if (tagIs(head, at, "fmt ")) {
            if (size < 16 || body + 16 > head.size()) return R::refused("short fmt chunk");
            const uint16_t format = le16(head, body);
            const uint16_t channels = le16(head, body + 2);
            const uint32_t rate = le32(head, body + 4);
            const uint16_t bits = le16(head, body + 14);
            if (format != 1 || channels != kChannels || rate != kSampleRate || bits != kBitsPerSample)
                return R::refused("not 8000 Hz mono 16-bit PCM");
            haveFormat = true;
        } else if (tagIs(head, at, "data")) {
            if (!haveFormat) return R::refused("data chunk before the fmt chunk");
            const uint64_t available = fileSize - body;
            KVRWavLayout layout;
            layout.dataOffset = body;
            // The size the header claims is clamped to what the file holds, and an odd last byte
            // is dropped. A claimed 1001 bytes with only 800 left gives 800; a claimed 1001 that
            // is fully present gives 1000.
            layout.dataBytes = std::min<uint64_t>(size, available) & ~uint64_t{1};
            return layout;
        }
        // Chunks are padded to an even length.
        const uint64_t next = uint64_t(body) + size + (size & 1);
        // A chunk reaching past the head ends the search, so a data chunk that starts beyond
        // kHeadBytes is never found.
        if (next > head.size()) break;
        at = static_cast<size_t>(next);
    }
    return R::refused("no data chunk in the header");
}

KVRParseResult<KVRWavLayout> KVRWavFile::readVoiceLayout(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return KVRParseResult<KVRWavLayout>::refused("cannot open");
    const auto end = in.tellg();
    if (end < 0) return KVRParseResult<KVRWavLayout>::refused("cannot size");
    const uint64_t fileSize = static_cast<uint64_t>(end);
    // A file shorter than kHeadBytes is read whole.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(fileSize, kHeadBytes)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Fewer bytes than the file's size promised means the file changed or could not be read, so it
    // is refused.
    if (static_cast<size_t>(in.gcount()) != head.size()) return KVRParseResult<KVRWavLayout>::refused("short read");
    return parseVoiceHeader(head, fileSize);
}
