// The chat log's records are a file anyone with access to the folder may have changed: every line is
// decoded, and what decodes must come back the same after being encoded and decoded again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/KVRChatLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        if (auto run = KVRChatLog::decode(line)) {
            const auto again = KVRChatLog::decode(KVRChatLog::encode(*run));
            if (!again || *again != *run) __builtin_trap();
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return 0;
}
