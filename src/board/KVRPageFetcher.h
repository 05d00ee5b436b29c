#pragma once
// Page images of the room's contents: cached in a private folder per server and sub-room and fetched from the
// file server's shared data folder when missing. The fetch is synchronous and bounded by its limits.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/KVRHttpDownload.h"

class KVRPageFetcher {
public:
    // "http://" followed by the server address; read at each fetch, the launch parameters may come later.
    using Base = std::function<std::string()>;
    // The private folder the caches go in (with a trailing slash), or nothing when it is unusable.
    using CacheRoot = std::function<std::optional<std::string>()>;

    KVRPageFetcher(Base base, CacheRoot cacheRoot, KVRHttpDownloadLimits limits = {});

    // The local path of the page image, from the cache or freshly fetched; nothing on failure.
    std::optional<std::string> fetch(int64_t subRoomNo, const std::string& fileName) const;
    // "<base>/docfiles/sharedata/<sub>/temp1/<escaped file name>".
    std::string pageURL(int64_t subRoomNo, const std::string& fileName) const;
    // "<cache root><server>/<sub>/", made private to the user, or nothing when it cannot be or is not.
    std::optional<std::string> cacheFolder(int64_t subRoomNo) const;
    // The server's address as one folder name: "127.0.0.1_8080" for "http://127.0.0.1:8080".
    std::string serverKey() const;

    // One path component we may fetch and write: not empty, no '/', '\', "..", NUL or control bytes.
    static bool isSafeFileName(const std::string& fileName);

private:
    Base base_;
    CacheRoot cacheRoot_;
    KVRHttpDownloadLimits limits_;
};
