#pragma once
// The room's poll state: one 16-bit number kept as decimal text in the conference state. Bits 0-11 are
// the poll number, bit 12 shows results to the participants, bits 13-15 say choice, yes/no or ended.
#include <cstdint>
#include <optional>

namespace KVREnqueteValue {
constexpr uint16_t kNumberMask = 0x0FFF;
constexpr uint16_t kResultsShown = 0x1000;
constexpr uint16_t kChoice = 0x2000;
constexpr uint16_t kYesNo = 0x4000;
constexpr uint16_t kEnded = 0x8000;
constexpr uint16_t kStateMask = 0xE000;

// The stored value; nothing when the room has none (-1) or the text is out of range.
inline std::optional<uint16_t> read(int64_t stored) {
    if (stored < 0 || stored > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(stored);
}

inline uint16_t number(uint16_t v) { return v & kNumberMask; }

// The value a new registration prepares: its type, the result switch carried over, the next number.
// The number wraps from 4095 to 1 so that it never carries into the result switch.
inline uint16_t nextRegistration(uint16_t v, bool choice) {
    uint16_t next = static_cast<uint16_t>(number(v) + 1);
    if (next > kNumberMask) next = 1;
    return static_cast<uint16_t>((choice ? kChoice : kYesNo) | (v & kResultsShown) | next);
}

// Type bits cleared, ended bit set; number and result switch kept.
inline uint16_t ended(uint16_t v) { return static_cast<uint16_t>((v & (kResultsShown | kNumberMask)) | kEnded); }

inline uint16_t toggledResults(uint16_t v) { return static_cast<uint16_t>(v ^ kResultsShown); }
}  // namespace KVREnqueteValue
