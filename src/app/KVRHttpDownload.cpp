#include "app/KVRHttpDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/KVRProgressSteps.h"

namespace {
// curl_global_init is not thread-safe, so call_once runs it once however many threads download.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    int fd = -1;
    uint64_t bytes = 0;
    uint64_t cap = 0;
    bool overCap = false;
    bool writeFailed = false;
    CURL* curl = nullptr;
    const KVRHttpDownload::Progress* progress = nullptr;
    KVRProgressSteps steps;
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Called by the transfer about once a second when idle and with every chunk: a non-zero answer aborts it.
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Sink*>(user)->cancelled() ? 1 : 0;
}

// Any return other than n makes curl stop with a write error, so the flag set just before that
// return tells get() the real cause. The cap is checked before writing: with cap 100, 90 bytes
// stored and a 20-byte chunk, no byte of the chunk is written.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->cancelled()) return 0;
    if (sink->bytes + n > sink->cap) {
        sink->overCap = true;
        return 0;  // aborts the transfer
    }
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(sink->fd, data + done, n - done);
        if (w < 0) {
            sink->writeFailed = true;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    sink->bytes += n;
    if (sink->progress && *sink->progress) {
        curl_off_t length = -1;  // -1 when the server sent no length
        // With a length of 1000 and 350 bytes stored, step gives 30 once; later chunks within that
        // tenth report nothing.
        if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            if (auto percent = sink->steps.step(sink->bytes, static_cast<uint64_t>(length)))
                (*sink->progress)(*percent);
    }
    return n;
}
}  // namespace

std::string KVRHttpDownload::escapeComponent(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // A space (0x20) becomes %20: its high nibble is 2 and its low nibble is 0.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

KVRHttpDownloadResult KVRHttpDownload::get(const std::string& url, const std::string& targetPath,
                                           const KVRHttpDownloadLimits& limits, const Progress& progress) {
    KVRHttpDownloadResult result;
    if (url.rfind("http://", 0) != 0) {
        result.error = "only http:// addresses are fetched";
        return result;
    }
    initCurlOnce();
    // mkstemp turns the six X into a unique name; keeping the file in the target's folder keeps
    // the final rename on one file system.
    std::string temp = targetPath + ".partXXXXXX";
    Sink sink;
    sink.cap = limits.maxBytes;
    sink.progress = &progress;
    sink.cancel = limits.cancel.get();
    sink.fd = ::mkstemp(temp.data());
    if (sink.fd < 0) {
        result.error = "no temporary file beside " + targetPath;
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        ::close(sink.fd);
        ::unlink(temp.c_str());
        result.error = "no HTTP handle";
        return result;
    }
    sink.curl = curl;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    if (limits.lowSpeedBytesPerSecond > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.lowSpeedBytesPerSecond));
        // Whole seconds, at least one: 30000 ms gives 30 and 500 ms gives 1.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<int64_t>(1, limits.lowSpeedTime.count() / 1000)));
    }
    // Lets curl refuse early a body whose announced length is too large; writeBody's cap covers
    // bodies that announce no length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (sink.cancel) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    result.bytes = sink.bytes;
    const bool closed = ::fsync(sink.fd) == 0 && ::close(sink.fd) == 0;

    result.tooLarge = sink.overCap || code == CURLE_FILESIZE_EXCEEDED;
    result.cancelled = sink.cancelled();
    // Cancel, over-cap and a failed write all end as a curl write error, so the sink's flags are
    // tested before the curl code.
    if (result.cancelled)
        result.error = "cancelled";
    else if (result.tooLarge)
        result.error = "body larger than " + std::to_string(limits.maxBytes) + " bytes";
    else if (sink.writeFailed || !closed)
        result.error = "the body could not be written beside " + targetPath;
    else if (code != CURLE_OK)
        result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    else if (result.status != 200)
        result.error = "status " + std::to_string(result.status);
    else if (result.bytes <= limits.minBytesExclusive && limits.expectedBytes != result.bytes)
        result.error = "body of " + std::to_string(result.bytes) + " bytes is no file";
    else if (::rename(temp.c_str(), targetPath.c_str()) != 0)
        result.error = "could not be renamed onto " + targetPath;
    else
        result.ok = true;
    // After a rename the temporary name is gone; on any failure it is removed so no partial file
    // stays.
    if (!result.ok) ::unlink(temp.c_str());
    return result;
}
