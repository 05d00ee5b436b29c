/*
 * Tests the relay wire format. encode lays out a 34-byte header before the payload: command,
 * sub-command, two zero bytes, a little-endian sub-room, a 24-byte NUL-padded id and a 16-bit
 * little-endian payload length. decode reads that header back and refuses datagrams too short for
 * the header or for the payload it announces. classify and relayedCommand map command bytes to
 * kinds and to their relayed numbers, checked against golden bytes and tables.
 */
#include <gtest/gtest.h>

#include "relay/KVRRelayPacket.h"

namespace {
// Copies the characters of s, with no terminator, into a byte vector.
std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(KVRRelayPacket, HeaderGoldenBytesWithTwentyThreeCharacterID) {
    const std::string id = "abcdefghijklmnopqrstuvw";  // 23 characters: exactly one NUL left
    auto payload = bytesOf("hi");
    // Command 15 and sub-command 1 lead, then two zero bytes, then sub-room 0x01020304 as 04 03 02
    // 01, which shows it is written little-endian.
    auto d = KVRRelayPacket::encode(15, 1, 0x01020304, id, payload);
    ASSERT_TRUE(d);
    std::vector<uint8_t> expected = {15, 1, 0, 0, 0x04, 0x03, 0x02, 0x01};
    expected.insert(expected.end(), id.begin(), id.end());
    expected.push_back(0);
    expected.push_back(2);  // payload length, little-endian
    expected.push_back(0);
    expected.push_back('h');
    expected.push_back('i');
    EXPECT_EQ(*d, expected);

    auto decoded = KVRRelayPacket::decode(*d);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->header.command, 15);
    EXPECT_EQ(decoded->header.subRoomNo, 0x01020304);
    EXPECT_EQ(decoded->header.userID, id);
    EXPECT_EQ(std::vector<uint8_t>(decoded->payload.begin(), decoded->payload.end()), payload);
}

TEST(KVRRelayPacket, ShortIDIsZeroPaddedAndNegativeSubRoomKeepsItsBits) {
    // -2 as a 32-bit value is 0xfffffffe, so byte 4 holds 0xfe and byte 7 holds 0xff, and decode
    // turns those bits back into -2.
    auto d = KVRRelayPacket::encode(12, 1, -2, "u1", {});
    ASSERT_TRUE(d);
    ASSERT_EQ(d->size(), KVRRelayPacket::kHeaderSize);
    EXPECT_EQ((*d)[4], 0xfe);
    EXPECT_EQ((*d)[7], 0xff);
    EXPECT_EQ((*d)[8], 'u');
    EXPECT_EQ((*d)[9], '1');
    // Bytes 10 to 31 are the rest of the id field, and bytes 32 and 33 are the payload length,
    // zero here.
    for (size_t i = 10; i < 34; ++i) EXPECT_EQ((*d)[i], 0) << "byte " << i;
    EXPECT_EQ(KVRRelayPacket::decode(*d)->header.subRoomNo, -2);
}

TEST(KVRRelayPacket, EncodeRefusesWhatDoesNotFit) {
    // A 24-character id leaves no room for a NUL, so encode refuses it, just as it refuses a
    // payload one byte over kMaxPayload.
    EXPECT_FALSE(KVRRelayPacket::encode(12, 1, 0, std::string(24, 'x'), {}));
    std::vector<uint8_t> big(KVRRelayPacket::kMaxPayload + 1);
    EXPECT_FALSE(KVRRelayPacket::encode(13, 1, 0, "a", big));
    big.pop_back();
    auto d = KVRRelayPacket::encode(13, 1, 0, "a", big);
    ASSERT_TRUE(d);
    // At exactly kMaxPayload the datagram fills kMaxDatagram, so kMaxDatagram is kHeaderSize plus
    // kMaxPayload.
    EXPECT_EQ(d->size(), KVRRelayPacket::kMaxDatagram);
}

TEST(KVRRelayPacket, DecodeChecksLengths) {
    auto good = *KVRRelayPacket::encode(14, 1, 3, "user", bytesOf("abcd"));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* refusal;  // null: decodes
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0xee);
    // The header alone still has a length field announcing 4 payload bytes that are not there.
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 34);
    std::vector<uint8_t> oneShort(good.begin(), good.begin() + 33);
    std::vector<uint8_t> idWithoutNul = good;
    // Filling bytes 8 to 31 leaves the id field with no NUL at all.
    for (size_t i = 8; i < 32; ++i) idWithoutNul[i] = 'z';
    const Case cases[] = {
        {"empty", {}, "shorter than the header"},
        {"one byte", {12}, "shorter than the header"},
        {"33 bytes", oneShort, "shorter than the header"},
        {"header announcing 4 with none", headerOnly, "payload length beyond its end"},
        {"one payload byte missing", truncated, "payload length beyond its end"},
        {"exact", good, nullptr},
        {"trailing byte", trailing, nullptr},
        {"id field without NUL", idWithoutNul, nullptr},
    };
    for (const auto& c : cases) {
        auto d = KVRRelayPacket::decode(c.bytes);
        EXPECT_EQ(d.has_value(), c.refusal == nullptr) << c.name;
        // reason() is an empty string whenever decode succeeds.
        EXPECT_EQ(d.reason(), c.refusal ? c.refusal : "") << c.name;
        if (d) {
            // Trailing bytes are accepted, but the payload is cut to the announced length.
            EXPECT_EQ(d->payload.size(), 4u) << c.name;  // never the trailing byte
        }
    }
    // The id is read only within its field.
    EXPECT_EQ(KVRRelayPacket::decode(idWithoutNul)->header.userID, std::string(24, 'z'));
}

TEST(KVRRelayPacket, ClassificationAndRelayedCommands) {
    using K = KVRRelayPacket::Kind;
    // Replies are 1, 31, 32 and 50. The send numbers 12 to 15 and the relayed numbers 41 to 44
    // classify alike by media kind. 30 is the alive check, and every other value is Other.
    const std::pair<uint8_t, K> table[] = {
        {1, K::Reply},       {31, K::Reply}, {32, K::Reply}, {50, K::Reply}, {12, K::Audio}, {41, K::Audio},
        {13, K::Video},      {42, K::Video}, {14, K::Doc},   {43, K::Doc},   {15, K::Text},  {44, K::Text},
        {30, K::AliveCheck}, {0, K::Other},  {11, K::Other}, {16, K::Other}, {45, K::Other}, {255, K::Other},
    };
    for (auto [command, kind] : table) EXPECT_EQ(KVRRelayPacket::classify(command), kind) << int(command);
    // Each send command maps to a relayed number 29 higher in both cases shown, while 30 and the
    // already relayed 41 come back unchanged.
    EXPECT_EQ(KVRRelayPacket::relayedCommand(12), 41);
    EXPECT_EQ(KVRRelayPacket::relayedCommand(15), 44);
    EXPECT_EQ(KVRRelayPacket::relayedCommand(30), 30);
    EXPECT_EQ(KVRRelayPacket::relayedCommand(41), 41);
}
