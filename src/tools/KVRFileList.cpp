/*
 * Splits a folder list payload into records of UTF-8 fields, checks the size field, and formats
 * sizes with thousands separators.
 */
#include "tools/KVRFileList.h"

#include "app/KVRUtf16.h"

std::vector<KVRFileList::Record> KVRFileList::records(std::span<const uint8_t> payload) {
    std::vector<Record> out;
    Record current;
    std::u16string field;
    auto endField = [&] {
        current.push_back(kvr::utf16ToUtf8(field));
        field.clear();
    };
    auto endRecord = [&] {
        endField();
        // A record that is a single empty field is dropped, such as the one after the last 0x0002
        // or the one from an empty payload.
        if (!(current.size() == 1 && current[0].empty())) out.push_back(std::move(current));
        current.clear();
    };
    // An odd trailing byte is ignored.
    for (size_t i = 0; i + 1 < payload.size(); i += 2) {
        const char16_t u = static_cast<char16_t>(payload[i] | (static_cast<uint16_t>(payload[i + 1]) << 8));
        if (u == 0) break;
        if (u == 0x0001)
            endField();
        else if (u == 0x0002)
            endRecord();
        else
            field.push_back(u);
    }
    // Text after the last record separator still forms a record.
    endRecord();
    return out;
}

KVRParseResult<int64_t> KVRFileList::size(const std::string& field) {
    // At most 18 digits keeps the value below 10^18, so the multiply below cannot leave the int64
    // range.
    if (field.empty() || field.size() > 18) return KVRParseResult<int64_t>::refused("bad size \"" + field + "\"");
    int64_t v = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return KVRParseResult<int64_t>::refused("bad size \"" + field.substr(0, 40) + "\"");
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string KVRFileList::groupedDigits(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // For "1234567" (7 digits) commas go before index 1 (6 remain) and index 4 (3 remain),
        // giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}
