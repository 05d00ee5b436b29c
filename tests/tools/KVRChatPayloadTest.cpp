#include <gtest/gtest.h>

#include "relay/KVRRelayPacket.h"
#include "tools/KVRChatPayload.h"

namespace {
std::vector<uint8_t> relayed(std::span<const uint8_t> payload, const std::string& sender = "alice") {
    return *KVRRelayPacket::encode(KVRRelayCommand::kRelayedText, 0, 12, sender, payload);
}
std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}
}  // namespace

TEST(KVRChatPayload, LayoutOfTheSentBytes) {
    auto p = KVRChatPayload::build(-3, "u1", KVRTextColor{255, 128, 0}, "0123456789");
    ASSERT_TRUE(p) << p.reason();
    ASSERT_EQ(p->size(), 220u);
    const std::vector<uint8_t> head(p->begin(), p->begin() + 4);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ((*p)[4], 'u');
    EXPECT_EQ((*p)[5], '1');
    for (size_t i = 6; i < 196; ++i) ASSERT_EQ((*p)[i], 0) << i;
    const std::vector<uint8_t> color(p->begin() + 196, p->begin() + 200);
    EXPECT_EQ(color, (std::vector<uint8_t>{0xFF, 0x80, 0x00, 0x00}));
    EXPECT_EQ((*p)[200], '0');
    EXPECT_EQ((*p)[201], 0);
    EXPECT_EQ((*p)[218], '9');
}

TEST(KVRChatPayload, LengthLimitCountsCodeUnits) {
    struct Case {
        std::string text;
        bool sent;
        size_t size;
    } cases[] = {
        {"", true, 200},
        {repeat("a", 348), true, 896},
        {repeat("a", 349), false, 0},
        {repeat("\xF0\x9F\x98\x80", 174), true, 896},       // 174 pairs: 348 units
        {repeat("a", 347) + "\xF0\x9F\x98\x80", false, 0},  // the pair would be split at 348
    };
    for (const auto& c : cases) {
        auto p = KVRChatPayload::build(1, "u", {}, c.text);
        EXPECT_EQ(p.has_value(), c.sent) << c.text.size();
        if (p) {
            EXPECT_EQ(p->size(), c.size);
        } else {
            EXPECT_FALSE(p.reason().empty());
        }
    }
    EXPECT_FALSE(KVRChatPayload::build(1, std::string(192, 'x'), {}, "hi"));
    // The input line is cut between characters, never inside a pair.
    EXPECT_EQ(KVRChatPayload::cutToLimit(repeat("a", 347) + "\xF0\x9F\x98\x80"), repeat("a", 347));
    EXPECT_EQ(KVRChatPayload::cutToLimit("abc"), "abc");
    EXPECT_EQ(KVRChatPayload::unitCount("\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

TEST(KVRChatPayload, RoundTripTakesTheSenderFromTheRelayHeader) {
    auto p = KVRChatPayload::build(1, "forged", KVRTextColor{1, 2, 3}, "h\xC3\xA9 {}\\ \xF0\x9F\x98\x80");
    auto m = KVRChatPayload::parse(relayed(*p));
    ASSERT_TRUE(m) << m.reason();
    EXPECT_EQ(m->senderID, "alice");
    EXPECT_EQ(m->text, "h\xC3\xA9 {}\\ \xF0\x9F\x98\x80");
    EXPECT_EQ(m->color, (KVRTextColor{1, 2, 3}));
}

TEST(KVRChatPayload, HostileDatagrams) {
    auto base = *KVRChatPayload::build(1, "u", {}, "abc");
    // Shorter than the 200-byte header: dropped with a reason.
    std::vector<uint8_t> shortPayload(base.begin(), base.begin() + 199);
    auto m = KVRChatPayload::parse(relayed(shortPayload));
    EXPECT_FALSE(m);
    EXPECT_FALSE(m.reason().empty());
    EXPECT_FALSE(KVRChatPayload::parse(std::vector<uint8_t>(20, 0)));  // no relay header

    // An odd length: the trailing byte is no code unit.
    auto odd = base;
    odd.push_back('z');
    EXPECT_EQ(KVRChatPayload::parse(relayed(odd))->text, "abc");
    // Exactly the header: an empty message.
    EXPECT_EQ(KVRChatPayload::parse(relayed(std::span(base).first(200)))->text, "");
    // A zero unit ends the text.
    auto zero = base;
    zero[202] = zero[203] = 0;
    EXPECT_EQ(KVRChatPayload::parse(relayed(zero))->text, "a");
    // Lone surrogates show as U+FFFD, never as broken UTF-8.
    auto lone = base;
    lone[200] = 0x00, lone[201] = 0xD8;  // high with no low after it
    lone[204] = 0x00, lone[205] = 0xDC;  // low with no high before it
    EXPECT_EQ(KVRChatPayload::parse(relayed(lone))->text,
              "\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    // Colour bits above blue are ignored.
    auto color = base;
    color[199] = 0xFF;
    EXPECT_EQ(KVRChatPayload::parse(relayed(color))->color, KVRTextColor{});
    // A relay header announcing more than arrived.
    auto cut = relayed(base);
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(KVRChatPayload::parse(cut));
}
