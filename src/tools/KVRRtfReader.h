#pragma once
// Reads the RTF the chat log holds (and RTF of other writers, as far as text and character format go)
// back into styled runs. The input is a file that may have been changed by anyone: it is bounded in size
// and nesting, every table index is checked, and what cannot be understood is skipped, never trusted.
#include <cstddef>
#include <string_view>
#include <vector>

#include "app/KVRParseResult.h"
#include "tools/KVRTextRun.h"

class KVRRtfReader {
public:
    static constexpr size_t kMaxInput = 8 * 1024 * 1024;
    static constexpr size_t kMaxDepth = 64;

    // Refused when the input is larger than 8 MiB, does not start as RTF, or nests groups deeper than 64.
    // Input that ends early (open groups, a cut escape) gives the runs read so far.
    static KVRParseResult<std::vector<KVRTextRun>> read(std::string_view rtf);
};
