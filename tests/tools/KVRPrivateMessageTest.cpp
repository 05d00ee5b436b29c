/*
 * Checks how private chat text is prepared before it is sent: a lone \n becomes \r\n, some control
 * bytes become spaces, and the 2000 limit counts UTF-16 units after that conversion. A fake
 * control records each send it receives, so the test can count the accepted messages and inspect
 * the first one.
 */
#include <gtest/gtest.h>

#include "../conference/KVRDispatchTestSupport.h"
#include "tools/KVRPrivateMessage.h"

using namespace kvrtest;

TEST(KVRPrivateMessage, LineBreaksBecomeCrlfAndSeparatorsBlanks) {
    // Each pair is an input and its expected normalize output. A lone \r is kept. Bytes 0x01,
    // 0x02, 0x04, 0x05 and NUL become spaces, while 0x06 is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"abc\ndef", "abc\r\ndef"},
        {"abc\r\ndef", "abc\r\ndef"},
        {"a\rb", "a\rb"},
        {"\n\n", "\r\n\r\n"},
        {"\r\n\n", "\r\n\r\n"},
        {std::string("a\x01"
                     "b\x02"
                     "c\x04"
                     "d\x05"
                     "e\x06",
                     10),
         std::string("a b c d e\x06", 10)},
        {std::string("x\0\ny", 4), "x \r\ny"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(KVRPrivateMessage::normalize(in), out) << in;
    // prepare normalizes first, so the 7 bytes of "abc\ndef" become 8 once the \n turns into \r\n.
    EXPECT_EQ(KVRPrivateMessage::prepare("abc\ndef")->size(), 8u);
}

TEST(KVRPrivateMessage, SendsUpTo2000UnitsToOneUser) {
    auto control = std::make_shared<FakeControl>();
    KVRPrivateMessage message(control);
    EXPECT_TRUE(message.send("bob", std::string(2000, 'a')));
    EXPECT_FALSE(message.send("bob", std::string(2001, 'a')));
    EXPECT_TRUE(message.send("bob", std::string(1000, '\n'))) << "1000 line breaks are 2000 units as CRLF";
    EXPECT_FALSE(message.send("bob", std::string(1001, '\n')));
    std::string emoji;
    for (int i = 0; i < 1000; ++i) emoji += "\xF0\x9F\x98\x80";  // two units each
    // 1000 four-byte sequences are 4000 bytes but only 2000 units, so the limit is on units, not
    // bytes; one more 'a' makes 2001.
    EXPECT_TRUE(message.send("bob", emoji));
    EXPECT_FALSE(message.send("bob", emoji + "a"));
    // Empty text and an empty recipient are both refused.
    EXPECT_FALSE(message.send("bob", ""));
    EXPECT_FALSE(message.send("", "hi"));
    // Only the three accepted sends reach the fake control: 2000 'a's, 1000 line breaks and 1000
    // emoji.
    ASSERT_EQ(control->sent.size(), 3u);
    EXPECT_EQ(control->sent[0].request, "clientEx");
    EXPECT_EQ(control->sent[0].target, "bob");
    EXPECT_EQ(control->sent[0].cmd, KVRClientCommandCode::PrivateMessage);
}
