/*
 * Converts colours, coordinates and draw records between their stored form and byte records. Each
 * record type has an encode that writes its fields in a fixed order through KVRByteWriter. The
 * matching decode first refuses a record shorter than its fixed part, then reads the same fields
 * back in the same order through KVRByteReader. Variable parts (stroke points, text, image names)
 * are bounded both by a count or limit and by the bytes actually present. Owner and face-name
 * fields are fixed-width UTF-16 fields padded with zeros.
 */
#include "board/KVRDrawRecords.h"

#include <cmath>
#include <limits>

#include "app/KVRByteReader.h"
#include "app/KVRByteWriter.h"
#include "app/KVRGlobalData.h"
#include "app/KVRUtf16.h"
#include "board/KVRDocPacket.h"

namespace KVRDrawWire {

uint32_t colorToWire(const KVRColor& color) {
    // Components are truncated, so 0.5 becomes 127. Red goes in the low byte, green in the next
    // and blue in the third; alpha is not carried.
    auto component = [](double c) -> uint32_t {
        // The negated test catches negatives as well as NaN.
        if (!(c > 0)) return 0;  // NaN too
        if (c >= 1) return 255;
        return static_cast<uint32_t>(c * 255);
    };
    return component(color.red) | component(color.green) << 8 | component(color.blue) << 16;
}

KVRColor colorFromWire(uint32_t value) {
    // The reverse of colorToWire's byte order, read from the low three bytes.
    return KVRGlobalData::getColorFromRGB(static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                          static_cast<uint8_t>(value >> 16));
}

namespace {
template <class T>
T truncatedTo(double v) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    if (t <= std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (t >= std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(t);
}
}  // namespace

int32_t truncated32(double v) { return truncatedTo<int32_t>(v); }
int16_t truncated16(double v) { return truncatedTo<int16_t>(v); }
// Either coordinate equal to the marker makes the point an end marker.
bool isStrokeEnd(const KVRPoint& p) { return p.x == kStrokeEndMarker || p.y == kStrokeEndMarker; }

}  // namespace KVRDrawWire

namespace {
using namespace KVRDrawWire;

// A UTF-16LE field of `fieldUnits` units holding at most `maxUnits` of the text, zero padded.
void writeUtf16Field(KVRByteWriter& w, const std::string& text, size_t fieldUnits, size_t maxUnits) {
    const std::u16string u = KVRBoardText::utf16Prefix(text, maxUnits);
    for (char16_t c : u) w.u16(static_cast<uint16_t>(c));
    // Assumes maxUnits is no more than fieldUnits, so the padding count cannot go below zero.
    w.zeros((fieldUnits - u.size()) * 2);
}
void writeOwner(KVRByteWriter& w, const std::string& owner) { writeUtf16Field(w, owner, kOwnerUnits, kOwnerUnits); }

template <class T>
KVRParseResult<T> tooShort(const char* what, size_t have, size_t need) {
    return KVRParseResult<T>::refused(std::string(what) + " record of " + std::to_string(have) +
                                      " bytes is shorter than " + std::to_string(need));
}
}  // namespace

std::vector<uint8_t> KVRShapeRecord::encode() const {
    KVRByteWriter w(kSize);
    w.i32(left).i32(top).i32(right).i32(bottom).u32(lineColor).u32(brushColor).i32(lineWidth);
    writeOwner(w, ownerID);
    w.i32(index);
    return w.take();
}

KVRParseResult<KVRShapeRecord> KVRShapeRecord::decode(std::span<const uint8_t> record) {
    // After this check every fixed-size read lies inside the record, which is why the reads below
    // are dereferenced without a test.
    if (record.size() < kSize) return tooShort<KVRShapeRecord>("shape", record.size(), kSize);
    KVRByteReader r(record);
    KVRShapeRecord s;
    s.left = *r.i32();
    s.top = *r.i32();
    s.right = *r.i32();
    s.bottom = *r.i32();
    s.lineColor = *r.u32();
    s.brushColor = *r.u32();
    s.lineWidth = *r.i32();
    s.ownerID = *r.fixedUtf16(kOwnerUnits);
    s.index = *r.i32();
    return s;
}

std::vector<uint8_t> KVRStrokeRecord::encode() const {
    // A record holds at most (736 − 112) / 4 points; the manager never builds a longer piece.
    KVRByteWriter w(kHeaderSize + 4 * points.size());
    w.u32(color);
    writeOwner(w, ownerID);
    // The count field is 16 bits wide, so at most 65535 points are written.
    const auto count = static_cast<uint16_t>(std::min<size_t>(points.size(), UINT16_MAX));
    w.i32(index).u16(lineWidth).u16(count);
    // Coordinates are truncated and saturated to int16.
    for (size_t i = 0; i < count; ++i) w.i16(truncated16(points[i].x)).i16(truncated16(points[i].y));
    return w.take();
}

KVRParseResult<KVRStrokeRecord> KVRStrokeRecord::decode(std::span<const uint8_t> record) {
    if (record.size() < kHeaderSize) return tooShort<KVRStrokeRecord>("stroke", record.size(), kHeaderSize);
    KVRByteReader r(record);
    KVRStrokeRecord s;
    s.color = *r.u32();
    s.ownerID = *r.fixedUtf16(kOwnerUnits);
    s.index = *r.i32();
    s.lineWidth = *r.u16();
    // Takes the smaller of the stated count and the points that fit. A count of 200 with 40 bytes
    // after the header reads 10 points.
    const size_t count = std::min<size_t>(*r.u16(), (record.size() - kHeaderSize) / 4);
    s.points.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const int16_t x = *r.i16();
        const int16_t y = *r.i16();
        s.points.push_back({static_cast<double>(x), static_cast<double>(y)});
    }
    return s;
}

KVRTextFont KVRTextFont::make(int32_t height, const std::string& faceName) {
    KVRTextFont f;
    KVRByteWriter w(kFontBlockSize);
    // Height comes first, then 24 zero bytes, so the face name starts at offset 28, where faceName
    // reads it. weight's offset 16 falls in the zeros, so a made font has weight 0.
    w.i32(height).zeros(24);
    // An empty name becomes Arial, and one unit fewer than the field always leaves at least one
    // zero unit.
    writeUtf16Field(w, faceName.empty() ? std::string("Arial") : faceName, kFaceNameUnits, kFaceNameUnits - 1);
    std::copy(w.data().begin(), w.data().end(), f.block.begin());
    return f;
}

int32_t KVRTextFont::height() const {
    KVRByteReader r(block);
    return *r.i32();
}

int32_t KVRTextFont::weight() const {
    KVRByteReader r(block);
    r.seek(16);
    return *r.i32();
}

std::string KVRTextFont::faceName() const {
    KVRByteReader r(block);
    r.seek(28);
    return *r.fixedUtf16(kFaceNameUnits);
}

std::vector<uint8_t> KVRTextRecord::encode() const {
    // The record grows by two bytes per text unit, up to kMaxTextUnits.
    const std::u16string u = KVRBoardText::utf16Prefix(text, kMaxTextUnits);
    KVRByteWriter w(kHeaderSize + 2 * u.size());
    w.i32(left).i32(top).i32(right).i32(bottom).bytes(font.block).i32(fontSize).u32(color);
    writeOwner(w, ownerID);
    w.i32(index);
    for (char16_t c : u) w.u16(static_cast<uint16_t>(c));
    return w.take();
}

KVRParseResult<KVRTextRecord> KVRTextRecord::decode(std::span<const uint8_t> record) {
    if (record.size() < kHeaderSize) return tooShort<KVRTextRecord>("text", record.size(), kHeaderSize);
    KVRByteReader r(record);
    KVRTextRecord t;
    t.left = *r.i32();
    t.top = *r.i32();
    t.right = *r.i32();
    t.bottom = *r.i32();
    auto block = *r.bytes(kFontBlockSize);
    std::copy(block.begin(), block.end(), t.font.block.begin());
    t.fontSize = *r.i32();
    t.color = *r.u32();
    t.ownerID = *r.fixedUtf16(kOwnerUnits);
    t.index = *r.i32();
    // Bounded by the remaining bytes and by the limit; an odd trailing byte is ignored.
    const size_t units = std::min((record.size() - kHeaderSize) / 2, kMaxTextUnits);
    t.text = *r.fixedUtf16(units);
    return t;
}

std::vector<uint8_t> KVRImageRecord::encode() const {
    const std::u16string u = KVRBoardText::utf16Prefix(filename, kMaxImageNameUnits);
    KVRByteWriter w(kMinSize + 2 * u.size());
    w.i32(x).i32(y);
    writeOwner(w, ownerID);
    w.i32(index);
    for (char16_t c : u) w.u16(static_cast<uint16_t>(c));
    // The name is followed by six zero bytes.
    w.zeros(6);
    return w.take();
}

KVRParseResult<KVRImageRecord> KVRImageRecord::decode(std::span<const uint8_t> record) {
    if (record.size() < kMinSize) return tooShort<KVRImageRecord>("image", record.size(), kMinSize);
    KVRByteReader r(record);
    KVRImageRecord m;
    m.x = *r.i32();
    m.y = *r.i32();
    m.ownerID = *r.fixedUtf16(kOwnerUnits);
    m.index = *r.i32();
    m.filename = *r.fixedUtf16(std::min((record.size() - 112) / 2, kMaxImageNameUnits));
    return m;
}

std::vector<uint8_t> KVRMarkRecord::encode() const {
    KVRByteWriter w(kSize);
    w.i32(x).i32(y);
    writeOwner(w, ownerID);
    w.i32(index);
    return w.take();
}

KVRParseResult<KVRMarkRecord> KVRMarkRecord::decode(std::span<const uint8_t> record) {
    if (record.size() < kSize) return tooShort<KVRMarkRecord>("mark", record.size(), kSize);
    KVRByteReader r(record);
    KVRMarkRecord m;
    m.x = *r.i32();
    m.y = *r.i32();
    m.ownerID = *r.fixedUtf16(kOwnerUnits);
    m.index = *r.i32();
    return m;
}

std::vector<uint8_t> KVRActionRecord::encode() const {
    KVRByteWriter w(kSize);
    w.i32(action);
    writeOwner(w, ownerID);
    // Fields go in the order action, owner, index, dx, dy, target owner, target index, and decode
    // reads them back in the same order.
    w.i32(index).i32(dx).i32(dy);
    writeOwner(w, targetID);
    w.i32(targetIdx);
    return w.take();
}

KVRParseResult<KVRActionRecord> KVRActionRecord::decode(std::span<const uint8_t> record) {
    if (record.size() < kSize) return tooShort<KVRActionRecord>("action", record.size(), kSize);
    KVRByteReader r(record);
    KVRActionRecord a;
    a.action = *r.i32();
    a.ownerID = *r.fixedUtf16(kOwnerUnits);
    a.index = *r.i32();
    a.dx = *r.i32();
    a.dy = *r.i32();
    a.targetID = *r.fixedUtf16(kOwnerUnits);
    a.targetIdx = *r.i32();
    return a;
}

std::vector<uint8_t> KVRScrollRecord::encode() const {
    KVRByteWriter w(kSize);
    // A scroll record is just two 32-bit coordinates.
    w.i32(x).i32(y);
    return w.take();
}

KVRParseResult<KVRScrollRecord> KVRScrollRecord::decode(std::span<const uint8_t> record) {
    if (record.size() < kSize) return tooShort<KVRScrollRecord>("scroll", record.size(), kSize);
    KVRByteReader r(record);
    KVRScrollRecord s;
    s.x = *r.i32();
    s.y = *r.i32();
    return s;
}
