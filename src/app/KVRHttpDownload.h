#pragma once
// One plain HTTP GET into a file. The body lands in a temporary file beside the target and is renamed
// onto it only when the whole download qualifies, so a failed or partial fetch never leaves a file a
// later run would take for a good one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct KVRHttpDownloadLimits {
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{60000};  // 0: none
    // Bodies of this size or smaller are the server's error pages, not files...
    uint64_t minBytesExclusive = 240;
    // ...unless a listing gave the file's size and the body has exactly that size: a short file shared
    // or stored by a user is a file all the same.
    std::optional<uint64_t> expectedBytes;
    uint64_t maxBytes = 64ull * 1024 * 1024;
    // A transfer slower than this for lowSpeedTime is given up (0: no such limit).
    uint64_t lowSpeedBytesPerSecond = 0;
    std::chrono::milliseconds lowSpeedTime{30000};
    // Set by the owner to give the transfer up (it ends within about a second, even on a stalled
    // connection), so that closing a window never waits for a slow download.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

struct KVRHttpDownloadResult {
    bool ok = false;
    long status = 0;         // the HTTP status, 0 when none arrived
    uint64_t bytes = 0;      // body bytes received
    std::string error;       // why it failed, for the log
    bool tooLarge = false;   // over maxBytes: asking again would not help
    bool cancelled = false;  // given up by the owner: asking again would not help either
};

class KVRHttpDownload {
public:
    // http:// only and no redirects: the address is built by us, and a redirect would let the server
    // send us anywhere. Success needs status 200 and a body longer than minBytesExclusive or of exactly
    // the expected size.
    // Each tenth of a body of known length (10 to 100), on the downloading thread.
    using Progress = std::function<void(int percent)>;
    static KVRHttpDownloadResult get(const std::string& url, const std::string& targetPath,
                                     const KVRHttpDownloadLimits& limits = {}, const Progress& progress = {});
    // Percent-escapes every byte outside the unreserved set (letters, digits, "-._~").
    static std::string escapeComponent(const std::string& text);
};
