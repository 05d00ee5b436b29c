#pragma once
// Byte builders for golden records, written independently of the production writer: hex text, zero runs
// and ASCII as UTF-16LE fields.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvrboardtest {
using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits.push_back(c);
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline Bytes zeros(size_t n) { return Bytes(n, 0); }

// ASCII text as a UTF-16LE field of `units` units, zero padded.
inline Bytes utf16(const std::string& ascii, size_t units) {
    Bytes out;
    for (char c : ascii) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    out.resize(units * 2, 0);
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes le32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

inline Bytes le16(int16_t v) {
    auto u = static_cast<uint16_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
}
}  // namespace kvrboardtest
