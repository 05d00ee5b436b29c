#pragma once
// The file server's request and reply message: "QRVFILE\0", command, status, zero, payload length (all
// 16-bit little-endian), payload. Texts in payloads are UTF-16LE without terminator or byte-order mark.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/KVRParseResult.h"

enum class KVRFileServerCommand : uint16_t {
    BeginUpload = 1,
    FileData = 2,
    EndUpload = 3,
    FolderList = 4,
    CreateFolder = 5,
    DeleteFile = 6,
    RenameFile = 7,
};

struct KVRFileServerMessage {
    static constexpr size_t kHeader = 16;
    static constexpr size_t kMaxRequestPayload = 65000;
    static constexpr size_t kMaxReplyPayload = 65535;
    static constexpr size_t kDataPart = 32768;
    static constexpr uint16_t kStatusRequest = 1;
    static constexpr uint16_t kStatusOk = 2;
    static constexpr uint16_t kFieldUnit = 0x0001;
    static constexpr uint16_t kRecordUnit = 0x0002;

    uint16_t command = 0;
    uint16_t status = 0;
    std::vector<uint8_t> payload;

    static bool knownCommand(uint16_t command) { return command >= 1 && command <= 7; }

    // One whole message; the caller keeps the payload within the cap of its direction.
    static std::vector<uint8_t> build(KVRFileServerCommand command, uint16_t status, std::span<const uint8_t> payload);
    // A request carrying one path; refused when the text does not fit a request.
    static KVRParseResult<std::vector<uint8_t>> buildPath(KVRFileServerCommand command, std::string_view utf8Path);
    static KVRParseResult<std::vector<uint8_t>> buildRename(std::string_view from, std::string_view to);

    // The two paths of a RenameFile payload.
    static KVRParseResult<std::pair<std::string, std::string>> parseRename(std::span<const uint8_t> payload);
    // A path payload (UTF-16LE, odd trailing byte refused) as UTF-8.
    static KVRParseResult<std::string> parsePath(std::span<const uint8_t> payload);
};

// Cuts a byte stream into messages by their length field. The stream is unusable after a refusal (bad
// magic, a payload over the cap): the caller drops the connection.
class KVRFileServerFramer {
public:
    explicit KVRFileServerFramer(size_t maxPayload = KVRFileServerMessage::kMaxReplyPayload) : max_(maxPayload) {}

    // Appends `bytes` and moves every complete message to `out`; refused with the reason on a bad stream.
    KVRParseResult<size_t> feed(std::span<const uint8_t> bytes, std::vector<KVRFileServerMessage>& out);
    void reset() {
        buf_.clear();
        broken_ = false;
    }
    // Bytes of an incomplete message held back.
    size_t pending() const { return buf_.size(); }

private:
    size_t max_;
    std::vector<uint8_t> buf_;
    bool broken_ = false;
};
