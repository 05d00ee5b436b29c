// The chat log is a file anyone with access to the folder may have changed: feed it to the RTF reader.
// What it reads must come back the same after being written and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/KVRRtfReader.h"
#include "tools/KVRRtfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string exact(reinterpret_cast<const char*>(data), size);
    auto runs = KVRRtfReader::read(exact);
    if (!runs) {
        if (runs.reason().empty()) __builtin_trap();
        return 0;
    }
    auto again = KVRRtfReader::read(KVRRtfWriter::write(*runs));
    if (!again || *again != *runs) __builtin_trap();
    return 0;
}
