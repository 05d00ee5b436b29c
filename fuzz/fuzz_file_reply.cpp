// File server messages come from the server (replies, folder lists) and from clients (the development
// server's requests): feed the bytes to the reply framer, both list parsers, the server's request decoder,
// its path mapper and the HTTP side's request targets. A listed name must be plain; a mapped path must stay inside the
// data folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "KVRDevFileSession.h"
#include "KVRDevHttpServer.h"
#include "KVRDevLog.h"
#include "KVRDevPathMapper.h"
#include "app/KVRLog.h"
#include "tools/KVRFileList.h"
#include "tools/KVRFileServerMessage.h"
#include "tools/KVRServerFileInfo.h"
#include "tools/KVRServerPath.h"
#include "tools/KVRShareFileInfo.h"

namespace fs = std::filesystem;

namespace {
struct Rig {
    fs::path root;
    KVRDevFaults faults;
    std::unique_ptr<KVRDevPathMapper> mapper;
    int inputs = 0;
    Rig() {
        KVRLogSettings::setEnabled(false);
        KVRDevLogSettings::setEcho(false);
        root = fs::temp_directory_path() / ("kvr-fuzz-files-" + std::to_string(::getpid()));
        fs::create_directories(root);
        mapper = std::make_unique<KVRDevPathMapper>(root);
    }
    ~Rig() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Uploads of earlier inputs pile up; start from an empty folder now and then.
    void renew() {
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::create_directories(root, ec);
    }
};

void checkRows(std::span<const uint8_t> payload) {
    for (const auto& record : KVRFileList::records(payload)) {
        if (auto s = KVRShareFileInfo::fromRecord(record)) {
            if (!KVRServerPath::checkName(s->storedName())) __builtin_trap();
            if (s->getFileSize() < 0) __builtin_trap();
        }
        if (auto l = KVRServerFileInfo::fromRecord(record)) {
            if (!KVRServerPath::checkName(l->storedName())) __builtin_trap();
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    const std::span<const uint8_t> in(data, size);

    KVRFileServerFramer framer;
    std::vector<KVRFileServerMessage> replies;
    const size_t cut = size ? data[0] % (size + 1) : 0;
    auto first = framer.feed(in.first(cut), replies);
    if (first) framer.feed(in.subspan(cut), replies);
    for (const auto& r : replies) {
        if (r.payload.size() > KVRFileServerMessage::kMaxReplyPayload) __builtin_trap();
        checkRows(r.payload);
    }
    checkRows(in);

    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto mapped = rig.mapper->map(text)) {
        auto rel = mapped->lexically_relative(rig.root);
        if (rel.empty() || *rel.begin() == "..") __builtin_trap();
    }
    // The same bytes as an HTTP request target, which goes through the same mapper once decoded.
    if (auto file = KVRDevHttpServer::resolve(rig.root, text)) {
        std::error_code ec;
        auto rel = file->lexically_relative(fs::canonical(rig.root, ec));
        if (rel.empty() || *rel.begin() == "..") __builtin_trap();
    }

    {
        KVRDevFileSession session(*rig.mapper, rig.faults);
        session.received(in);
    }
    if (++rig.inputs % 500 == 0) rig.renew();
    return 0;
}
