#pragma once
// One file server connection's requests, without the socket: bytes in, replies out. An upload is written
// to a hidden file beside its target and renamed over it only when complete, so an interrupted upload
// never leaves a partial file under the target's name; a session that ends mid-upload deletes it.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "KVRDevFaults.h"
#include "KVRDevPathMapper.h"
#include "tools/KVRFileServerMessage.h"

class KVRDevFileSession {
public:
    struct Output {
        std::vector<std::vector<uint8_t>> replies;
        bool close = false;  // the stream is unusable, or a fault asks for it
    };

    KVRDevFileSession(const KVRDevPathMapper& mapper, KVRDevFaults& faults);
    ~KVRDevFileSession();
    KVRDevFileSession(const KVRDevFileSession&) = delete;
    KVRDevFileSession& operator=(const KVRDevFileSession&) = delete;

    Output received(std::span<const uint8_t> bytes);

    // The folder list text of a folder: "isFolder\1name\1size\1date\2" per entry, hidden entries left out,
    // ending with a zero unit, never over the reply cap. Empty (just the zero unit) when it is missing.
    static std::vector<uint8_t> listing(const std::filesystem::path& folder);

private:
    // Status 2 or 1 for a request; nothing when the reply is withheld.
    bool handle(const KVRFileServerMessage& request, uint16_t& status, std::vector<uint8_t>& payload, bool& close);
    bool beginUpload(const std::string& path);
    bool appendData(std::span<const uint8_t> data);
    bool endUpload();
    void discardUpload();

    const KVRDevPathMapper& mapper_;
    KVRDevFaults& faults_;
    KVRFileServerFramer framer_{KVRFileServerMessage::kMaxRequestPayload};
    int fd_ = -1;
    bool uploadFailed_ = false;
    std::filesystem::path temp_, target_;
    int parts_ = 0;
};
