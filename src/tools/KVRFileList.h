#pragma once
// A folder list reply's text: UTF-16LE up to its first zero unit, records separated by 0x0002 and fields
// by 0x0001. Empty records (the one after the last separator) are skipped.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/KVRParseResult.h"

class KVRFileList {
public:
    using Record = std::vector<std::string>;
    static std::vector<Record> records(std::span<const uint8_t> payload);
    // The size field: decimal digits only, within 64 bits.
    static KVRParseResult<int64_t> size(const std::string& field);
    // "1234567" -> "1,234,567".
    static std::string groupedDigits(int64_t value);
};
