// The doc packet and draw records byte for byte, and what a hostile packet is refused for.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "KVRBoardTestSupport.h"
#include "board/KVRDocPacket.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObject.h"
#include "board/KVRDrawRecords.h"

using namespace kvrboardtest;

namespace {
// kIndexBytes is kIndex laid out lowest byte first, as the hex beside kIndex shows, so a record
// that writes the index in the other byte order fails its golden bytes.
constexpr int32_t kIndex = 1700000000;  // 0x6553F100
const Bytes kIndexBytes = hex("00F15365");
// The owner field is 50 UTF-16 units, 100 bytes; "ab" takes two units and utf16 fills the rest.
const Bytes kOwnerAB = utf16("ab", 50);
}  // namespace

TEST(KVRDrawWire, ColoursAndTruncation) {
    using namespace KVRDrawWire;
    // The wire colour keeps red in the lowest byte and blue in the third, and leaves the top byte
    // 0 even with alpha 1.
    EXPECT_EQ(colorToWire({0, 0, 1, 1}), 0x00FF0000u);          // pure blue
    EXPECT_EQ(colorToWire({1, 0, 0, 1}), 0x000000FFu);          // pure red
    // Each channel is multiplied by 255 and truncated: 0.5 gives 127 (0x7F), 0.999 gives 254
    // (0xFE) and 0.2 gives 51 (0x33).
    EXPECT_EQ(colorToWire({0.5, 0.999, 0.2, 1}), 0x0033FE7Fu);  // ×255 truncated
    // Channels are clamped to 0..1 before scaling and NaN counts as 0, so only blue's 7 survives,
    // as 255.
    EXPECT_EQ(colorToWire({-1, NAN, 7, 1}), 0x00FF0000u);       // held at 0 and 1
    // The wire carries no alpha, so reading back sets it to 1.
    const KVRColor back = colorFromWire(0x00FF0000);
    EXPECT_EQ(back.red, 0);
    EXPECT_EQ(back.blue, 1);
    EXPECT_EQ(back.alpha, 1);

    struct Case {
        double v;
        int32_t t32;
        int16_t t16;
    };
    // Truncation goes toward zero and saturates at the type's limits: 40000.9 fits in 32 bits but
    // pins at 32767 in 16, and NaN becomes 0 in both.
    const Case cases[] = {{-3.7, -3, -3},           {3.7, 3, 3}, {40000.9, 40000, 32767}, {-1e12, INT32_MIN, -32768},
                          {1e12, INT32_MAX, 32767}, {NAN, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(truncated32(c.v), c.t32) << c.v;
        EXPECT_EQ(truncated16(c.v), c.t16) << c.v;
    }
}

TEST(KVRDrawRecords, GoldenBytesOfEveryRecord) {
    // Seven 32-bit fields (28 bytes), the 100-byte owner and the 4-byte index make 132 bytes.
    KVRShapeRecord shape{200, 50, 100, 150, 0x00FF0000, 0x00FF0000, 3, "ab", kIndex};
    const Bytes shapeBytes =
        cat({hex("C8000000 32000000 64000000 96000000 0000FF00 0000FF00 03000000"), kOwnerAB, kIndexBytes});
    ASSERT_EQ(shapeBytes.size(), 132u);
    EXPECT_EQ(shape.encode(), shapeBytes);

    // Colour, owner, index, a 16-bit value and a 16-bit point count fill 112 bytes, and each point
    // adds 4 bytes as two 16-bit coordinates; -11111 shows negatives in two's complement.
    KVRStrokeRecord stroke{0x000000FF, "ab", kIndex, 2, {{10, 20}, {-3, 7}, {-11111, -11111}}};
    const Bytes strokeBytes =
        cat({hex("FF000000"), kOwnerAB, kIndexBytes, hex("0200 0300 0A00 1400 FDFF 0700 99D4 99D4")});
    ASSERT_EQ(strokeBytes.size(), 112u + 4 * 3);
    EXPECT_EQ(stroke.encode(), strokeBytes);

    KVRTextRecord text;
    text.left = 10, text.top = 20, text.right = 110, text.bottom = 50;
    // An empty face name is written as Arial, as the expected font block shows.
    text.font = KVRTextFont::make(12, "");
    text.fontSize = 12;
    text.color = 0x0000FF00;
    text.ownerID = "ab";
    text.index = kIndex;
    text.text = "Hi\n";
    // The 92-byte font block is the 4-byte height, 24 zero bytes and a 32-unit face name.
    const Bytes fontBlock = cat({hex("0C000000"), zeros(24), utf16("Arial", 32)});
    ASSERT_EQ(fontBlock.size(), 92u);
    // Rectangle 16 + font 92 + size 4 + colour 4 + owner 100 + index 4 give 220 bytes, then the
    // text follows as UTF-16 with no terminator: three units make 226.
    const Bytes textBytes = cat({hex("0A000000 14000000 6E000000 32000000"), fontBlock, hex("0C000000 00FF0000"),
                                 kOwnerAB, kIndexBytes, hex("4800 6900 0A00")});
    ASSERT_EQ(textBytes.size(), 226u);
    EXPECT_EQ(text.encode(), textBytes);

    KVRImageRecord image{5, -6, "ab", kIndex, "cap.png"};
    // After 112 fixed bytes the filename follows as UTF-16, then six zero bytes, so an image
    // record is at least 118 bytes and "cap.png" adds 14.
    const Bytes imageBytes = cat({hex("05000000 FAFFFFFF"), kOwnerAB, kIndexBytes, utf16("cap.png", 7), zeros(6)});
    ASSERT_EQ(imageBytes.size(), 118u + 14);
    EXPECT_EQ(image.encode(), imageBytes);

    KVRMarkRecord mark{5, 6, "ab", kIndex};
    EXPECT_EQ(mark.encode(), cat({hex("05000000 06000000"), kOwnerAB, kIndexBytes}));

    // Action type, owner, index, two 32-bit offsets, a 100-byte target ID and a 4-byte value make
    // 220 bytes.
    KVRActionRecord action{DrawActionMove, "ab", kIndex, 30, -12, "cd", 77};
    const Bytes actionBytes =
        cat({hex("04000000"), kOwnerAB, kIndexBytes, hex("1E000000 F4FFFFFF"), utf16("cd", 50), hex("4D000000")});
    ASSERT_EQ(actionBytes.size(), 220u);
    EXPECT_EQ(action.encode(), actionBytes);

    EXPECT_EQ((KVRScrollRecord{15, 25}.encode()), hex("0F000000 19000000"));

    // Every record decodes back to what was encoded.
    EXPECT_EQ(KVRShapeRecord::decode(shapeBytes)->right, 100);
    // All three points come back, the negative ones included.
    EXPECT_EQ(KVRStrokeRecord::decode(strokeBytes)->points, stroke.points);
    auto t = KVRTextRecord::decode(textBytes);
    EXPECT_EQ(t->text, "Hi\n");
    EXPECT_EQ(t->font.faceName(), "Arial");
    EXPECT_EQ(KVRImageRecord::decode(imageBytes)->filename, "cap.png");
    EXPECT_EQ(KVRMarkRecord::decode(mark.encode())->index, kIndex);
    auto a = KVRActionRecord::decode(actionBytes);
    EXPECT_EQ(a->targetID, "cd");
    EXPECT_EQ(a->dy, -12);
}

TEST(KVRDocPacket, GoldenHeaderAndLongestFields) {
    // This record is 132 bytes, the value that ends the expected header below.
    const Bytes record = KVRShapeRecord{1, 2, 3, 4, 0, 0, 1, "ab", 9}.encode();
    const Bytes packet = KVRDocPacket::build("teacher", "wb", DrawModeLine, record);
    // The header is a 52-byte sender field, twelve fixed bytes, a 128-unit content name, two
    // 16-bit fields and the 32-bit record length at offset 324: 328 bytes in all.
    const Bytes header = cat({hex("74 65 61 63 68 65 72"), zeros(45), hex("0A 000000 01000000 8C010000"),
                              utf16("wb", 128), hex("0300 0400 84000000")});
    ASSERT_EQ(header.size(), 328u);
    EXPECT_EQ(packet, cat({header, record}));

    // The longest text fills a 736-byte record and a 1064-byte packet; a longer one is cut to 258 units.
    KVRTextRecord text;
    // 300 characters are more than a text record holds: 220 + 258 × 2 = 736, and adding the
    // 328-byte header gives 1064.
    text.text = std::string(300, 'x');
    const Bytes longest = text.encode();
    EXPECT_EQ(longest.size(), 736u);
    EXPECT_EQ(KVRDocPacket::build("t", "wb", DrawModeText, longest).size(), 1064u);
    // Encoding writes at most 258 units, so decoding sees only those.
    EXPECT_EQ(KVRTextRecord::decode(longest)->text, std::string(258, 'x'));

    // A 127-unit content name and a 50-unit owner without terminator are read whole.
    const std::string name(127, 'n'), owner(50, 'o');
    // Building drops both "cut" tails: a content name keeps at most 127 of its 128 units, and the
    // 50-unit owner field is read whole even with no terminator.
    auto parsed = KVRDocPacket::parse(
        KVRDocPacket::build("t", name + "cut", DrawModeMark, KVRMarkRecord{0, 0, owner + "cut", 5}.encode()));
    ASSERT_TRUE(parsed) << parsed.reason();
    EXPECT_EQ(parsed->contentName, name);
    EXPECT_EQ(KVRMarkRecord::decode(parsed->record)->ownerID, owner);
}

TEST(KVRDocPacket, NeverCutsInsideACharacter) {
    // Sender: 51 bytes at most, never inside a UTF-8 sequence ("é" is two bytes: 25 fit, not 25.5).
    std::string accents;
    // Thirty two-byte "é" make 60 bytes, past the 51-byte limit; a cut at 51 would split the 26th,
    // so 50 bytes survive.
    for (int i = 0; i < 30; ++i) accents += "\xC3\xA9";
    auto sender = KVRDocPacket::parse(KVRDocPacket::build(accents, "wb", DrawModeClearAll, {}));
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->senderID, accents.substr(0, 50));

    // Content name, owner and text: a surrogate pair that would straddle the limit is left out whole.
    const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, two UTF-16 units
    // 126 units plus the clef's two would be 128, one past the 127-unit limit, so the whole pair
    // is left out.
    auto named = KVRDocPacket::parse(KVRDocPacket::build("t", std::string(126, 'n') + clef, DrawModeClearAll, {}));
    EXPECT_EQ(named->contentName, std::string(126, 'n'));
    // 49 + 2 = 51 units is one more than the 50-unit owner field holds.
    EXPECT_EQ(KVRMarkRecord::decode(KVRMarkRecord{0, 0, std::string(49, 'o') + clef, 1}.encode())->ownerID,
              std::string(49, 'o'));
    KVRTextRecord text;
    // 257 + 2 = 259 units is past 258, so the pair goes; 256 + 2 = 258 fits exactly and is kept.
    text.text = std::string(257, 'x') + clef;
    EXPECT_EQ(KVRTextRecord::decode(text.encode())->text, std::string(257, 'x'));
    text.text = std::string(256, 'x') + clef;
    EXPECT_EQ(KVRTextRecord::decode(text.encode())->text, text.text);

    // A received sender field cut inside a sequence reads as U+FFFD, never as broken UTF-8.
    Bytes packet = KVRDocPacket::build("t", "wb", DrawModeClearAll, {});
    // A lone lead byte followed by 0 ends the sender field in the middle of a sequence.
    packet[0] = 0xC3;
    packet[1] = 0;
    EXPECT_EQ(KVRDocPacket::parse(packet)->senderID, "\xEF\xBF\xBD");
}

TEST(KVRDocPacket, HostileLengthsAndCounts) {
    // Builds a well-formed packet, then overwrites only the 32-bit record length at offset 324
    // with `announced`.
    auto withLength = [](uint16_t mode, Bytes record, int32_t announced) {
        Bytes p = KVRDocPacket::build("t", "wb", mode, record);
        const Bytes len = le32(announced);
        std::copy(len.begin(), len.end(), p.begin() + 324);
        return p;
    };
    KVRStrokeRecord stroke{0, "ab", 5, 1, {{1, 1}, {2, 2}}};
    // 112 + 2 × 4 = 120 bytes.
    const Bytes strokeBytes = stroke.encode();  // 120 bytes: two points
    struct Case {
        const char* what;
        Bytes packet;
        bool accepted;
    };
    // Each record type has its own minimum length; a zero-length clear-all, a record under an
    // unknown mode and surplus bytes after the announced length are all accepted.
    const Case cases[] = {
        {"shorter than the header", zeros(327), false},
        {"negative length", withLength(DrawModePen, strokeBytes, -1), false},
        {"length above 736", withLength(DrawModeText, zeros(737), 737), false},
        {"length past the bytes received", withLength(DrawModePen, strokeBytes, 124), false},
        {"shape shorter than 132", withLength(DrawModeRect, zeros(131), 131), false},
        {"stroke shorter than 112", withLength(DrawModePen, zeros(111), 111), false},
        {"text shorter than 220", withLength(DrawModeText, zeros(219), 219), false},
        {"image shorter than 118", withLength(DrawModeImage, zeros(117), 117), false},
        {"mark shorter than 112", withLength(DrawModeMark, zeros(111), 111), false},
        {"action shorter than 220", withLength(DrawModeMove, zeros(219), 219), false},
        {"scroll shorter than 8", withLength(DrawModeDocumentScroll, zeros(7), 7), false},
        {"clear-all of length 0", withLength(DrawModeClearAll, {}, 0), true},
        {"unknown mode with a record", withLength(6, zeros(40), 40), true},
        {"trailing bytes beyond the record", cat({withLength(DrawModePen, strokeBytes, 120), zeros(9)}), true},
    };
    for (const auto& c : cases) {
        auto parsed = KVRDocPacket::parse(c.packet);
        EXPECT_EQ(bool(parsed), c.accepted) << c.what << ": " << parsed.reason();
        if (!parsed) {
            // Every refusal carries a reason.
            EXPECT_FALSE(parsed.reason().empty()) << c.what;
        }
    }

    // The point count is believed only as far as the record reaches; the text units as far as 258.
    Bytes lying = strokeBytes;
    // The point count sits at bytes 110 and 111, after the colour, owner, index and 16-bit value;
    // 1000 points would need far more than the 120 bytes present.
    lying[110] = 0xE8, lying[111] = 0x03;  // count 1000
    EXPECT_EQ(KVRStrokeRecord::decode(lying)->points.size(), 2u);
    Bytes shortCount = strokeBytes;
    shortCount[110] = 1, shortCount[111] = 0;
    EXPECT_EQ(KVRStrokeRecord::decode(shortCount)->points.size(), 1u);
    KVRTextRecord odd;
    odd.text = "ab";
    Bytes oddBytes = odd.encode();
    // Built from "ab", the record is 224 bytes with two units; at 223 the odd trailing byte is
    // ignored.
    oddBytes.pop_back();  // 223 bytes: one whole unit
    EXPECT_EQ(KVRTextRecord::decode(oddBytes)->text, "a");
}

TEST(KVRTextFont, FlagsAndFaceName) {
    KVRTextFont f = KVRTextFont::make(14, "DejaVu Sans");
    EXPECT_EQ(f.height(), 14);
    EXPECT_EQ(f.faceName(), "DejaVu Sans");
    EXPECT_FALSE(f.isBold() || f.isItalic() || f.isUnderline());
    // 40 characters are cut to 31 in the 32-unit face field.
    EXPECT_EQ(KVRTextFont::make(14, std::string(40, 'f')).faceName(), std::string(31, 'f'));
    struct Case {
        int32_t weight;
        bool bold;
    };
    for (const Case& c :
         {Case{0, false}, Case{1, false}, Case{400, false}, Case{599, false}, Case{600, true}, Case{700, true}}) {
        // The weight is the 16-bit value at bytes 16 and 17; bold starts at 600, so 400 and 599
        // are not bold.
        f.block[16] = static_cast<uint8_t>(c.weight), f.block[17] = static_cast<uint8_t>(c.weight >> 8);
        EXPECT_EQ(f.isBold(), c.bold) << c.weight;
    }
    // A nonzero byte at 20 reads as italic and one at 21 as underline.
    f.block[20] = 1;
    f.block[21] = 0xFF;
    EXPECT_TRUE(f.isItalic());
    EXPECT_TRUE(f.isUnderline());
}

TEST(KVRDrawObject, ModesThatStoreNothing) {
    // Each of these modes parses, but setPacket returns -1 and keeps no object and nothing shown,
    // even when given a full action record.
    for (uint16_t mode : {2, 6, 10, 15, 16, 23, 25}) {
        KVRDrawObject o;
        auto idx = o.setPacket(KVRDocPacket::build("t", "wb", mode, KVRActionRecord{1, "ab", 5, 0, 0, "", 0}.encode()));
        ASSERT_TRUE(idx) << mode;
        EXPECT_EQ(*idx, -1) << mode;
        EXPECT_EQ(o.getObject(), nullptr) << mode;
        EXPECT_FALSE(o.isShowObject()) << mode;
    }
}
