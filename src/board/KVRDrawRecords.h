#pragma once
// The draw records a doc packet carries, one struct per layout, each with its encoder and a decoder that
// reads only inside the record it is given. Integers are little-endian, texts UTF-16LE; coordinates are
// truncated toward zero (and held at the field's range), colours travel as 0x00BBGGRR.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/KVRColor.h"
#include "app/KVRParseResult.h"
#include "app/KVRPoint.h"

namespace KVRDrawWire {
constexpr int16_t kStrokeEndMarker = -11111;
constexpr size_t kOwnerUnits = 50;
constexpr size_t kFontBlockSize = 92;
constexpr size_t kMaxTextUnits = 258;
constexpr size_t kMaxImageNameUnits = 256;
constexpr size_t kFaceNameUnits = 32;

// Components ×255, truncated; out-of-range components are held at 0 and 1 first.
uint32_t colorToWire(const KVRColor& color);
KVRColor colorFromWire(uint32_t value);
int32_t truncated32(double v);
int16_t truncated16(double v);
bool isStrokeEnd(const KVRPoint& p);
}  // namespace KVRDrawWire

// Shape record (modes 4, 5, 7, 8, 9, 14), 132 bytes.
struct KVRShapeRecord {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t lineColor = 0;
    uint32_t brushColor = 0;
    int32_t lineWidth = 0;
    std::string ownerID;
    int32_t index = 0;

    static constexpr size_t kSize = 132;
    std::vector<uint8_t> encode() const;
    static KVRParseResult<KVRShapeRecord> decode(std::span<const uint8_t> record);
};

// Stroke record (modes 11, 12, 13), 112 + 4 × count bytes; points are 16-bit on the wire.
struct KVRStrokeRecord {
    uint32_t color = 0;
    std::string ownerID;
    int32_t index = 0;
    uint16_t lineWidth = 0;
    std::vector<KVRPoint> points;

    static constexpr size_t kHeaderSize = 112;
    std::vector<uint8_t> encode() const;
    // The point count is believed only as far as the record reaches: min(count, (length − 112) / 4).
    static KVRParseResult<KVRStrokeRecord> decode(std::span<const uint8_t> record);
};

// The 92-byte font block of a text record (the LOGFONTW layout).
struct KVRTextFont {
    std::array<uint8_t, KVRDrawWire::kFontBlockSize> block{};

    // What senders write: the height and the face name ("Arial" when empty, at most 31 units); zeros elsewhere.
    static KVRTextFont make(int32_t height, const std::string& faceName);
    int32_t height() const;
    int32_t weight() const;
    // Bold from semi-bold up; the normal weight is 400.
    bool isBold() const { return weight() >= 600; }
    bool isItalic() const { return block[20] != 0; }
    bool isUnderline() const { return block[21] != 0; }
    std::string faceName() const;
};

// Text record (mode 18), 220 + 2 × n bytes.
struct KVRTextRecord {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    KVRTextFont font;
    int32_t fontSize = 0;
    uint32_t color = 0;
    std::string ownerID;
    int32_t index = 0;
    std::string text;  // cut to 258 units when encoded

    static constexpr size_t kHeaderSize = 220;
    std::vector<uint8_t> encode() const;
    static KVRParseResult<KVRTextRecord> decode(std::span<const uint8_t> record);
};

// Image record (mode 1), 118 + 2 × n bytes.
struct KVRImageRecord {
    int32_t x = 0, y = 0;
    std::string ownerID;
    int32_t index = 0;
    std::string filename;  // last path component; cut to 256 units when encoded

    static constexpr size_t kMinSize = 118;
    std::vector<uint8_t> encode() const;
    static KVRParseResult<KVRImageRecord> decode(std::span<const uint8_t> record);
};

// Mark record (mode 3), at least 112 bytes.
struct KVRMarkRecord {
    int32_t x = 0, y = 0;
    std::string ownerID;
    int32_t index = 0;

    static constexpr size_t kSize = 112;
    std::vector<uint8_t> encode() const;
    static KVRParseResult<KVRMarkRecord> decode(std::span<const uint8_t> record);
};

// Action record (modes 25, 26, 27), 220 bytes.
struct KVRActionRecord {
    int32_t action = 0;
    std::string ownerID;
    int32_t index = 0;
    int32_t dx = 0, dy = 0;
    std::string targetID;
    int32_t targetIdx = 0;

    static constexpr size_t kSize = 220;
    std::vector<uint8_t> encode() const;
    static KVRParseResult<KVRActionRecord> decode(std::span<const uint8_t> record);
};

// Scroll record (modes 16, 23), 8 bytes.
struct KVRScrollRecord {
    int32_t x = 0, y = 0;

    static constexpr size_t kSize = 8;
    std::vector<uint8_t> encode() const;
    static KVRParseResult<KVRScrollRecord> decode(std::span<const uint8_t> record);
};
