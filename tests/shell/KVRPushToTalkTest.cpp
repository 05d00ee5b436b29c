// Push-to-talk: who it applies to, the status text, command 18 and the held key.
#include <gtest/gtest.h>

#include "conference/KVRDispatchTestSupport.h"
#include "shell/KVRPushToTalk.h"
#include "shell/KVRPushToTalkKey.h"

namespace {
// Every property is set so the role qualifies. The sub-room number 12 is where the command goes,
// as the sent target "12" shows.
KVRRoomRole participant(bool maySpeak) {
    KVRRoomRole r;
    r.productType = 2;
    r.kind = KVRRoomKind::Conference;
    r.maxUsers = 50;
    r.subRoomNo = 12;
    r.maySpeak = maySpeak;
    return r;
}
}  // namespace

TEST(KVRPushToTalk, OnlyParticipantsOfLargeConferenceRooms) {
    struct Case {
        const char* name;
        void (*edit)(KVRRoomRole&);
    };
    // Each edit alone takes the role out of push-to-talk. Every one is tried with both maySpeak
    // values.
    const Case silent[] = {
        {"owner", [](KVRRoomRole& r) { r.owner = true; }},
        {"admin", [](KVRRoomRole& r) { r.admin = true; }},
        {"monitor", [](KVRRoomRole& r) { r.monitor = true; }},
        {"8 users", [](KVRRoomRole& r) { r.maxUsers = 8; }},
        {"no room", [](KVRRoomRole& r) { r.maxUsers = 0; }},
        {"seminar", [](KVRRoomRole& r) { r.kind = KVRRoomKind::Seminar; }},
        {"other product", [](KVRRoomRole& r) { r.productType = 1; }},
    };
    for (const auto& c : silent)
        for (bool maySpeak : {false, true}) {
            // A fresh control per run, so the empty check sees only this case's sends.
            auto control = std::make_shared<kvrtest::FakeControl>();
            KVRPushToTalk ptt(control);
            auto role = participant(maySpeak);
            c.edit(role);
            EXPECT_FALSE(ptt.pushTalkStatusChanged(role)) << c.name;
            EXPECT_FALSE(ptt.wantsSystemGrab(role)) << c.name;
            EXPECT_TRUE(control->sent.empty()) << c.name;
        }

    auto control = std::make_shared<kvrtest::FakeControl>();
    KVRPushToTalk ptt(control);
    // The grab is wanted whether or not the participant may speak at that moment.
    EXPECT_TRUE(ptt.wantsSystemGrab(participant(false)));
    // Each status change returns its text and sends one client request to the sub-room. When the
    // participant may speak, the text is the ON one and the data is "1"; otherwise it is the OFF
    // one with data "0".
    EXPECT_EQ(ptt.pushTalkStatusChanged(participant(true)), "IDS_CTL_DOWN_TALK_ON");
    EXPECT_EQ(ptt.pushTalkStatusChanged(participant(false)), "IDS_CTL_DOWN_TALK_OFF");
    ASSERT_EQ(control->sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(control->sent[i].request, "client");
        EXPECT_EQ(control->sent[i].target, "12");
        EXPECT_EQ(code(control->sent[i].cmd), 18);  // push-to-talk, by its wire number
    }
    EXPECT_EQ(control->sent[0].data, "1");
    EXPECT_EQ(control->sent[1].data, "0");
}

TEST(KVRPushToTalk, HeldKeyInTheRoomGivesOneOnAndOneOff) {
    kvrtest::useConfig(" /UID:me /MST:1");
    kvrtest::Room room("lecturer", 9);
    auto control = std::make_shared<kvrtest::FakeControl>();
    KVRPushToTalk ptt(control, room.roomState());
    KVRPushToTalkKey key;
    EXPECT_TRUE(ptt.wantsSystemGrab());

    // Auto-repeat delivers the press again and again while the key is held.
    auto event = [&](bool pressed) {
        if (pressed ? key.press() : key.release()) {
            room.state->setPressedAudioSendKey(pressed);
            ptt.pushTalkStatusChanged();
        }
    };
    // Three presses and two releases produce exactly one on and one off.
    for (bool pressed : {true, true, true, false, false}) event(pressed);
    ASSERT_EQ(control->sent.size(), 2u);
    EXPECT_EQ(control->sent[0].data, "1");
    EXPECT_EQ(control->sent[1].data, "0");
    EXPECT_EQ(control->sent[0].target, "12");
    EXPECT_FALSE(key.isHeld());

    // In a room of 8 the key has no effect: no grab, nothing sent.
    room.rooms->setMaxUserCount(8);
    // Lowering the room to 8 users takes away both the grab and the sending, so the count stays at
    // 2.
    EXPECT_FALSE(ptt.wantsSystemGrab());
    EXPECT_FALSE(ptt.pushTalkStatusChanged());
    EXPECT_EQ(control->sent.size(), 2u);

    // The owner speaks without it.
    room.rooms->setMaxUserCount(50);
    // Now this client is the room's lecturer, the owner, so no grab is wanted.
    kvrtest::useConfig(" /UID:lecturer /MST:1");
    EXPECT_FALSE(ptt.wantsSystemGrab());
}
