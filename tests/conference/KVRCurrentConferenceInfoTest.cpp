// The conference state: both read layouts, the published text, owner change, toggles, zoom table and
// the permission rules.
#include <gtest/gtest.h>

#include <fstream>

#include "conference/KVRConferenceTestSupport.h"
#include "support/KVRTempDir.h"

using namespace kvrtest;
using IDSet = KVRCurrentConferenceInfo::IDSet;

namespace {
// Record end byte: each reply and published text ends with it, and a text with fields after it is
// refused.
const std::string kEnd = "\x02";

// A reply to the state query, fields in reply order (owner/admin first).
std::string replyText(const std::vector<std::string>& fields) { return join(fields) + kEnd; }

// A complete reply: admin, speaker, document and URL controllers, mode 34, screen type 16, then
// the bar-separated blocks. The block e|150|1|4097| gives enlarged video e, zoom 150, chat on and
// enquete 4097, as ReadsTheReplyLayout checks; the last field is an empty chat set.
std::string fullReply() {
    return replyText({"adm", "spk", "doc", "url", "34", "16", "h|1|c|", "e|150|1|4097|", "a||b||", "s|", "d1|d2|", ""});
}

// Compares the main dictionary and the four ID sets; values kept outside these are not compared.
void expectSameState(const KVRCurrentConferenceInfo& a, const KVRCurrentConferenceInfo& b) {
    EXPECT_EQ(a.dicCurrConfInfo(), b.dicCurrConfInfo());
    EXPECT_EQ(a.dicVideoIDs(), b.dicVideoIDs());
    EXPECT_EQ(a.dicAudioIDs(), b.dicAudioIDs());
    EXPECT_EQ(a.dicDocIDs(), b.dicDocIDs());
    EXPECT_EQ(a.dicChatIDs(), b.dicChatIDs());
}
}  // namespace

TEST(KVRCurrentConferenceInfo, ReplyWithoutStateMakesTheOwnerEverything) {
    // MST 9 yields mode 0 in the default state, and MST 1 yields mode 2.
    for (int mst : {1, 9}) {
        KVRGlobalData::sharedGlobalData()->resetForTesting();
        useConfig(" /UID:me /MST:" + std::to_string(mst));
        Room room("own", 9);
        room.state->setBoardZoom("50");
        // An empty reply fills defaults: every role goes to the room owner, the screen type is the
        // 9 the room was built with, enquete is 0 and each ID set holds only the owner.
        ASSERT_TRUE(room.state->setCurrConfInfo("", false));
        auto& s = *room.state;
        for (const auto& id : {s.getOwnerID(), s.getAdminID(), s.getSpeakerID(), s.getDocCtrlID(), s.getUrlCtrlID(),
                               s.getRtcHostID(), s.getRtcCtrlID()})
            EXPECT_EQ(id, "own");
        EXPECT_EQ(s.getConfMode(), mst == 9 ? 0 : 2);
        EXPECT_EQ(s.getScreenType(), "9");
        EXPECT_EQ(s.getBoardZoom(), "50");  // untouched entries keep their values
        EXPECT_EQ(s.getEnqueteValue(), 0);
        for (const auto& set : {s.dicVideoIDs(), s.dicAudioIDs(), s.dicDocIDs(), s.dicChatIDs()})
            EXPECT_EQ(set, IDSet{"own"});
    }
}

// The published text leads with the sub-room number and then follows the reply's field order. The
// default extra block has an empty enlarged video, zoom 100, chat off and enquete 0.
TEST(KVRCurrentConferenceInfo, PublishedTextAfterTheDefaultState) {
    useConfig(" /UID:me /MST:1");
    Room room("own", 9);
    ASSERT_TRUE(room.state->setCurrConfInfo("", false));
    EXPECT_EQ(room.state->getInfo(), join({"12", "own", "own", "own", "own", "2", "9", "own|0|own|", "|100|0|0|",
                                           "own|", "own|", "own|", "own|"}) +
                                         kEnd);
    // Missing entries without a default are written as "(null)"; the extra block has its defaults.
    KVRCurrentConferenceInfo fresh(room.config, room.rooms, room.users);
    // Even never filled, the text keeps all thirteen fields, so its field positions match a filled
    // one.
    EXPECT_EQ(fresh.getInfo(), join({"12", "(null)", "(null)", "(null)", "(null)", "0", "(null)",
                                     "(null)|(null)|(null)|", "(null)|100|0|0|", "", "", "", ""}) +
                                   kEnd);
}

TEST(KVRCurrentConferenceInfo, ReadsTheReplyLayout) {
    useConfig(" /UID:me /MID:lect");
    Room room;  // no selected room: the launch lecturer is the owner
    // The reply's first field sets both owner and admin, overriding the launch lecturer.
    ASSERT_TRUE(room.state->setCurrConfInfo(fullReply(), false));
    auto& s = *room.state;
    EXPECT_EQ(s.getOwnerID(), "adm");
    EXPECT_EQ(s.getAdminID(), "adm");
    EXPECT_EQ(s.getSpeakerID(), "spk");
    EXPECT_EQ(s.getDocCtrlID(), "doc");
    EXPECT_EQ(s.getUrlCtrlID(), "url");
    EXPECT_EQ(s.getConfMode(), 34);
    EXPECT_EQ(s.getClassScreenType(), 16);
    EXPECT_EQ(s.getRtcHostID(), "h");
    EXPECT_EQ(s.getRtcRun(), "1");
    EXPECT_EQ(s.getRtcCtrlID(), "c");
    EXPECT_EQ(s.getEnlargeVideoID(), "e");
    // Zoom 150 maps to table index 12, as in ZoomTable.
    EXPECT_EQ(s.zoomIndexFromValue(), 12);
    EXPECT_TRUE(s.isChatOn());
    EXPECT_EQ(s.getEnqueteValue(), 4097);
    // Present sets replace everything, the owner added on reading included; empty pieces are skipped.
    EXPECT_EQ(s.dicVideoIDs(), (IDSet{"a", "b"}));
    EXPECT_EQ(s.dicAudioIDs(), IDSet{"s"});
    EXPECT_EQ(s.dicDocIDs(), (IDSet{"d1", "d2"}));
    // The empty last field leaves no chat users.
    EXPECT_EQ(s.getChatUserCount(), 0u);
}

// Each malformed text is refused and leaves the state exactly as the full reply left it, with
// nothing half applied.
TEST(KVRCurrentConferenceInfo, ShortTextsChangeNothing) {
    useConfig(" /UID:me");
    Room room("own");
    ASSERT_TRUE(room.state->setCurrConfInfo(fullReply(), false));
    const KVRCurrentConferenceInfo before(*room.state);
    // A nine-field alarm: sender, a second field, sub-room, four IDs, mode and screen type.
    std::vector<std::string> nine = {"sender", "x", "12", "adm2", "spk2", "doc2", "url2", "0", "4"};
    struct Case {
        const char* name;
        std::string text;
        bool alarm;
    } cases[] = {
        {"reply of 6 fields", replyText({"a", "b", "c", "d", "0", "4"}), false},
        {"alarm of 8 fields", replyText(std::vector<std::string>(nine.begin(), nine.begin() + 8)), true},
        {"not UTF-8", replyText({"a\xE2\x82", "b", "c", "d", "0", "4", "x|"}), false},
        {"fields after the record end", "a" + kEnd + join({"b", "c", "d", "0", "4", "x|", "y|"}), false},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(room.state->setCurrConfInfo(c.text, c.alarm)) << c.name;
        expectSameState(before, *room.state);
    }
}

// An alarm writes only the fields up to the screen type.
TEST(KVRCurrentConferenceInfo, AlarmOfNineFieldsSetsUpToTheScreenType) {
    useConfig(" /UID:me");
    Room room("own");
    room.state->setVideoIDs("v|");
    room.state->setRtcRun("1");
    ASSERT_TRUE(
        room.state->setCurrConfInfo(replyText({"sender", "x", "77", "adm2", "spk2", "doc2", "url2", "32", "4"}), true));
    auto& s = *room.state;
    EXPECT_EQ(s.getSubRoomNo(), 77);
    EXPECT_EQ(s.getOwnerID(), "adm2");
    EXPECT_EQ(s.getAdminID(), "adm2");
    EXPECT_EQ(s.getSpeakerID(), "spk2");
    EXPECT_EQ(s.getDocCtrlID(), "doc2");
    EXPECT_EQ(s.getUrlCtrlID(), "url2");
    EXPECT_EQ(s.getConfMode(), 32);
    EXPECT_EQ(s.getScreenType(), "4");
    // The alarm stops at the screen type, so the RTC run flag set beforehand is kept.
    EXPECT_EQ(s.getRtcRun(), "1");
    // The existing video member stays, and each set holds the room owner own.
    EXPECT_EQ(s.dicVideoIDs(), (IDSet{"own", "v"}));
    EXPECT_EQ(s.dicAudioIDs(), IDSet{"own"});
}

// Publishes a state, converts the text to each received layout, parses it back and compares with
// the original.
TEST(KVRCurrentConferenceInfo, BothLayoutsRoundTripThroughTheServersTexts) {
    useConfig(" /UID:me");
    Room room("own");
    auto& a = *room.state;
    a.setAdminID("own");
    a.setOwnerID("own");
    a.setSpeakerID("spk");
    a.setDocCtrlID("doc");
    a.setUrlCtrlID("url");
    a.setClassConfMode(0x22);
    a.setClassScreenType(25);
    a.setRTCInfo("h|1|c|");
    a.setETCInfo("e|998|1|8195|");
    a.setVideoIDs("own|v1|v2|");
    a.setAudioIDs("own|");
    a.setDocIDs("");
    a.setChatIDs("c1|");
    a.setSubRoomNo(12);
    const std::string published = a.getInfo();

    // Both conversions return an empty optional on malformed input; the alarm one also takes the
    // sender ID to put in front.
    auto reply = KVRCurrentConferenceInfo::replyLayoutFromPublished(published);
    auto alarm = KVRCurrentConferenceInfo::alarmLayoutFromPublished("own", published);
    ASSERT_TRUE(reply && alarm);
    KVRCurrentConferenceInfo fromReply(room.config, room.rooms, room.users),
        fromAlarm(room.config, room.rooms, room.users);
    ASSERT_TRUE(fromReply.setCurrConfInfo(*reply, false));
    ASSERT_TRUE(fromAlarm.setCurrConfInfo(*alarm, true));
    // The reply carries no sub-room number; everything else is the same state.
    expectSameState(a, fromAlarm);
    // The reply layout lacks the sub-room, so it is set by hand before comparing.
    fromReply.setSubRoomNo(12);
    expectSameState(a, fromReply);
    // Republishing the state parsed from the alarm reproduces the text byte for byte.
    EXPECT_EQ(fromAlarm.getInfo(), published);

    // Refused: an empty text, a short text that does end with the record end byte, and a text with
    // no record end at all.
    for (auto bad : {std::string(""),
                     std::string("1\x01"
                                 "2\x02"),
                     std::string("a\x01"
                                 "b\x01"
                                 "c")})
        EXPECT_FALSE(KVRCurrentConferenceInfo::replyLayoutFromPublished(bad));
    // A leading 0xFF byte is never valid UTF-8, so the alarm conversion fails.
    EXPECT_FALSE(KVRCurrentConferenceInfo::alarmLayoutFromPublished("own", "\xFF\x01" + published));
}

// IDs holding separator characters are cleaned on publishing, so parsing the text back yields the
// same field positions.
TEST(KVRCurrentConferenceInfo, PublishingNeverLetsAnIdShiftTheFields) {
    useConfig(" /UID:me");
    Room room("own");
    room.state->setCurrConfInfo("", false);
    // The new owner ID holds a bar and a control byte; the enlarged video ID holds a bar.
    room.state->changeOwner("own", "ev|il\x01");
    room.state->setEnlargeVideoID("x|y");
    auto published = room.state->getInfo();
    KVRCurrentConferenceInfo back;
    ASSERT_TRUE(back.setCurrConfInfo(*KVRCurrentConferenceInfo::alarmLayoutFromPublished("s", published), true));
    EXPECT_EQ(back.getAdminID(), "ev|il");  // a bar is harmless in a plain field
    // Inside a bar-separated block the bar is dropped as well, so the RTC host and audio set read
    // evil; the control byte is dropped everywhere.
    EXPECT_EQ(back.getRtcHostID(), "evil");
    EXPECT_EQ(back.getEnlargeVideoID(), "xy");
    // Zoom is still 100, so the enlarged ID's bar did not push later block values along.
    EXPECT_EQ(back.getBoardZoom(), "100");
    EXPECT_EQ(back.dicAudioIDs(), IDSet{"evil"});
}

// Every role moves to the new ID whoever held it, admin X included. In each set the old ID is
// removed and the new one added, even in the document set that never held A.
TEST(KVRCurrentConferenceInfo, ChangeOwnerMovesEveryRoleAndSetMembership) {
    KVRCurrentConferenceInfo s;
    s.setAdminID("X");
    s.setVideoIDs("A|V|");
    s.setAudioIDs("A|");
    s.setDocIDs("D|");
    s.setChatIDs("C|A|");
    EXPECT_TRUE(s.changeOwner("A", "B"));
    for (const auto& id : {s.getOwnerID(), s.getAdminID(), s.getSpeakerID(), s.getDocCtrlID(), s.getUrlCtrlID(),
                           s.getRtcHostID(), s.getRtcCtrlID()})
        EXPECT_EQ(id, "B");
    EXPECT_EQ(s.dicChatIDs(), (IDSet{"B", "C"}));
    EXPECT_EQ(s.dicVideoIDs(), (IDSet{"B", "V"}));
    EXPECT_EQ(s.dicAudioIDs(), IDSet{"B"});
    EXPECT_EQ(s.dicDocIDs(), (IDSet{"B", "D"}));

    const KVRCurrentConferenceInfo before(s);
    // Changing to the same ID succeeds and changes nothing.
    EXPECT_TRUE(s.changeOwner("B", "B"));
    expectSameState(before, s);
}

TEST(KVRCurrentConferenceInfo, TogglesGiveAndTakeRights) {
    useConfig(" /UID:me");
    Room room("own");
    auto& s = *room.state;
    s.toggleMicPermission("u1");
    EXPECT_EQ(s.dicAudioIDs(), IDSet{"u1"});
    // After the second toggle of u1 the audio set holds only the owner.
    s.toggleMicPermission("u1");
    EXPECT_EQ(s.dicAudioIDs(), IDSet{"own"});
    s.toggleDrawingPermission("u2");
    s.toggleDrawingPermission("u3");
    // u2 toggled twice drops out; the set ends with u3 and the owner.
    s.toggleDrawingPermission("u2");
    EXPECT_EQ(s.dicDocIDs(), (IDSet{"own", "u3"}));

    EXPECT_FALSE(s.isChatOn());
    // The first toggle turns chat on and returns true; the value then alternates between 1 and 0.
    EXPECT_TRUE(s.toggleChatOnOff());
    EXPECT_EQ(s.getChatOnOff(), "1");
    s.toggleChatOnOff();
    EXPECT_EQ(s.getChatOnOff(), "0");
    // In a state never filled by a reply, the enquete value reads -1, unlike 0 after an empty
    // reply.
    EXPECT_EQ(s.getEnqueteValue(), -1);
}

// 150 maps to 12 and 200 to 13, the highest index; values not in the table, such as 33, empty and
// 1500, fall to 0 like 996.
TEST(KVRCurrentConferenceInfo, ZoomTable) {
    struct {
        const char* value;
        int index;
    } cases[] = {{"996", 0},  {"998", 2}, {"10", 3}, {"100", 7}, {"150", 12},
                 {"200", 13}, {"33", 0},  {"", 0},   {"1500", 0}};
    for (const auto& c : cases) EXPECT_EQ(KVRCurrentConferenceInfo::zoomIndexFromValue(c.value), c.index) << c.value;
    KVRCurrentConferenceInfo s;
    // Index 13 is the last valid one; 14 and -1 are refused and leave the zoom untouched.
    EXPECT_TRUE(s.setZoomValueByIndex(13));
    EXPECT_EQ(s.getBoardZoom(), "200");
    EXPECT_FALSE(s.setZoomValueByIndex(14));
    EXPECT_FALSE(s.setZoomValueByIndex(-1));
    EXPECT_EQ(s.getBoardZoom(), "200");
}

namespace {
// Distinct bits, so one mask compares all seven permission queries at once and a failure prints
// the combination that came out.
constexpr unsigned CTRL = 1, DOCCTRL = 2, DRAW = 4, VIDEO = 8, AUDIO = 16, WEB = 32, MONITOR = 64;

unsigned permissions(const KVRCurrentConferenceInfo& s) {
    return (s.isClassCtrlPermission() ? CTRL : 0) | (s.isClassDocuemntCtrlPermission() ? DOCCTRL : 0) |
           (s.isClassDocuemntDrawPermission() ? DRAW : 0) | (s.isClassLocVideoPermission() ? VIDEO : 0) |
           (s.isClassLocAudioPermission() ? AUDIO : 0) | (s.isClassWebSharePermission() ? WEB : 0) |
           (s.isClassMonitor() ? MONITOR : 0);
}
}  // namespace

// Each case builds a room owned by own, with chair adm, speaker set spk and drawing set drw. MST 9
// follows the seminar rules, MST 1 the conference rules. With 8 users instead of 9 a participant
// speaks without the key and a monitor loses audio even holding it.
TEST(KVRCurrentConferenceInfo, PermissionRulesOverUserTypesAndRooms) {
    struct Case {
        const char* name;
        const char* uid;
        int ntp;
        int mst;
        int maxUsers;
        bool keyPressed;
        unsigned expected;
    } cases[] = {
        {"conference: participant", "s", 0, 1, 9, false, DRAW | VIDEO},
        {"conference: participant holding the key", "s", 0, 1, 9, true, DRAW | VIDEO | AUDIO},
        {"conference: owner", "own", 0, 1, 9, false, CTRL | DOCCTRL | DRAW | VIDEO | AUDIO | WEB},
        {"conference: chair", "adm", 0, 1, 9, false, CTRL | DOCCTRL | DRAW | VIDEO},
        {"conference: drawing member", "drw", 0, 1, 9, false, DOCCTRL | DRAW | VIDEO},
        {"conference: monitor holding the key", "m", 2, 1, 9, true, DRAW | VIDEO | AUDIO | MONITOR},
        {"small conference: participant", "s", 0, 1, 8, false, DRAW | VIDEO | AUDIO},
        {"small conference: monitor", "m", 2, 1, 8, true, DRAW | VIDEO | MONITOR},
        {"seminar: lecturer", "t", 1, 9, 9, false, CTRL | DOCCTRL | DRAW},
        {"seminar: second lecturer", "t", 4, 9, 9, false, CTRL | DOCCTRL | DRAW},
        {"seminar: lecturer owner", "own", 1, 9, 9, false, CTRL | DOCCTRL | DRAW | VIDEO | AUDIO | WEB},
        {"seminar: participant", "s", 0, 9, 9, true, 0},
        {"seminar: speaking member", "spk", 0, 9, 9, false, AUDIO},
        {"seminar: drawing member", "drw", 3, 9, 9, false, DRAW},
        {"seminar: chair participant", "adm", 0, 9, 9, false, 0},
        {"seminar: monitor", "m", 2, 9, 9, false, MONITOR},
    };
    for (const auto& c : cases) {
        // Global data is reset so one case's launch options do not leak into the next.
        KVRGlobalData::sharedGlobalData()->resetForTesting();
        useConfig(std::string(" /UID:") + c.uid + " /NTP:" + std::to_string(c.ntp) + " /MST:" + std::to_string(c.mst));
        Room room("own", c.maxUsers);
        room.state->setAdminID("adm");
        room.state->setAudioIDs("spk|");
        room.state->setDocIDs("drw|");
        room.state->setPressedAudioSendKey(c.keyPressed);
        EXPECT_EQ(permissions(*room.state), c.expected) << c.name;
    }
}

// With product type 1 the owner lecturer loses video and audio, and MST 9 gives the same result as
// MST 1.
TEST(KVRCurrentConferenceInfo, OtherProductsMayNeitherSendVideoNorSpeak) {
    KVRTempDir dir;
    std::ofstream(dir.path() / "kvrcinfo.txt") << "producttype=1\n";
    for (int mst : {1, 9}) {
        auto config = useConfig(" /UID:own /NTP:1 /MST:" + std::to_string(mst));
        config->getKVRCCpnfig((dir.path() / "kvrcinfo.txt").string());
        Room room("own", 4);
        // Without the portal product a seminar room type means nothing: the conference rules apply.
        EXPECT_EQ(permissions(*room.state), CTRL | DOCCTRL | DRAW | WEB) << mst;
    }
}

TEST(KVRCurrentConferenceInfo, IdentityQueries) {
    useConfig(" /UID:me");
    Room room("own");
    // m1 is recorded with 101 and s1 with 0; only m1 counts as a monitor, and an unlisted ID does
    // not.
    room.users->setData(userRecord("m1", "101") + kEnd + userRecord("s1", "0") + kEnd);
    auto& s = *room.state;
    s.setAdminID("me");
    EXPECT_TRUE(s.isClassAdmin());
    EXPECT_TRUE(s.isAdmin("me"));
    // Without an argument the query checks the own UID me; with one it checks that ID.
    EXPECT_FALSE(s.isClassAdmin("own"));
    EXPECT_FALSE(s.isClassOwner());
    EXPECT_TRUE(s.isClassOwner("own"));
    EXPECT_TRUE(s.isClassMonitor("m1"));
    EXPECT_FALSE(s.isClassMonitor("s1"));
    EXPECT_FALSE(s.isClassMonitor("nobody"));
    // Nobody owns or chairs a room whose owner and chair are unknown, whatever their own ID is.
    KVRGlobalData::sharedGlobalData()->resetForTesting();
    useConfig(" /NTP:0");
    Room empty;
    // An empty owner and chair never match an empty own ID.
    EXPECT_FALSE(empty.state->isClassOwner(""));
    EXPECT_FALSE(empty.state->isAdmin(""));
    EXPECT_FALSE(empty.state->isClassCtrlPermission());
}

// RTP 1 with RQT 2 gives on-demand recording to role 1 under MST 1 and role 2 under MST 9; RQT 0
// or RTP 0 removes it. SRP 1 grants general recording without on-demand.
TEST(KVRCurrentConferenceInfo, RecordingPermissions) {
    struct Case {
        const char* launch;
        bool onDemand;
        bool record;
    } cases[] = {
        // The second lecturer (role 4) does not record on demand: that is the lecturer's alone.
        {" /RTP:1 /RQT:2 /NTP:1 /MST:1", true, true},   {" /RTP:1 /RQT:2 /NTP:4 /MST:1", false, false},
        {" /RTP:1 /RQT:0 /NTP:1 /MST:1", false, false}, {" /RTP:1 /NTP:1 /MST:1 /SRP:1", false, true},
        {" /RTP:0 /RQT:2 /NTP:1 /MST:1", false, false}, {" /RTP:1 /RQT:2 /NTP:2 /MST:9", true, true},
        {" /RTP:1 /RQT:2 /NTP:1 /MST:9", false, false}, {" /RTP:1 /RQT:2 /NTP:0 /SRP:1", false, true},
    };
    for (const auto& c : cases) {
        useConfig(c.launch);
        // Built without room or user lists, so both answers depend on the launch options alone.
        KVRCurrentConferenceInfo s(testConfig(), nullptr, nullptr);
        EXPECT_EQ(s.isHasOnDemandRecordPermission(), c.onDemand) << c.launch;
        EXPECT_EQ(s.isHasRecordPermission(), c.record) << c.launch;
    }
}
