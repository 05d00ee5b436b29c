// The participant list's rows: who is listed, their icons by layout, and clicks by place.
#include <gtest/gtest.h>

#include "app/KVRStrings.h"
#include "conference/KVRConferenceTestSupport.h"
#include "shell/KVRConferenceUserRows.h"

using kvrtest::userRecord;

namespace {
// Collects each of the four icon slots' names in order, so a whole row compares against one
// vector; an empty name marks an empty slot.
std::vector<std::string> names(const std::array<KVRConferenceUserRows::Icon, 4>& icons) {
    std::vector<std::string> out;
    for (const auto& i : icons) out.push_back(i.name);
    return out;
}

// The record's camera field is "Y" (on) and microphone "N" (off); these flip them.
std::string recordWith(const std::string& id, const std::string& type, bool cam, bool mic) {
    // The id fills the first and third fields, the camera flag the fifth, the microphone flag the
    // sixth and the user type the eleventh; the other fields stay fixed across cases.
    return kvrtest::join({id, "1", id, "2", cam ? "Y" : "N", mic ? "Y" : "N", "3", "4", "skip", "10.0.0.1", type,
                          "1.2.3.4", "7081", "192.168.0.1", "", "", "2024-03-01 10:00:00"});
}
}  // namespace

// Type 100 is the lecturer and 101 the monitor here. Five users are added, but the monitor gets no
// row, while the title count still counts it.
TEST(KVRConferenceUserRows, MonitorsAreNotListedButCounted) {
    KVRConferenceUserList users;
    for (auto [id, type] : {std::pair{"lect", "100"}, {"mon", "101"}, {"s1", "0"}, {"s2", "0"}, {"s3", "0"}})
        ASSERT_TRUE(users.addUser(userRecord(id, type, std::string("Name ") + id)));
    KVRConferenceUserRows rows;
    rows.refresh(users);
    // The four rows keep the order in which the users were added, with the monitor's place closed
    // up.
    ASSERT_EQ(rows.rowCount(), 4u);
    EXPECT_EQ(KVRConferenceUserRows::titleCount(users), 5u);
    std::vector<std::string> ids;
    for (const auto& r : rows.rows()) ids.push_back(r.userID);
    EXPECT_EQ(ids, (std::vector<std::string>{"lect", "s1", "s2", "s3"}));
    // The alias comes from the record's name field, so row 1, which is s1, reads "Name s1".
    EXPECT_EQ(rows.rows()[1].alias, "Name s1");

    // A user who left since the refresh gets no row view.
    users.removeAtUser("s2");
    // No room state or room list is passed; building a row view in this test does not need them.
    KVRConferenceUserRows::Context ctx{2, KVRRoomKind::Conference, nullptr, nullptr};
    // Row 1 is still s1, who is present. Row 2 still holds s2, who is gone from the list, so it
    // yields no view. Index 9 is past the four rows.
    EXPECT_TRUE(rows.rowView(1, users, ctx));
    EXPECT_FALSE(rows.rowView(2, users, ctx));
    EXPECT_FALSE(rows.rowView(9, users, ctx));
}

TEST(KVRConferenceUserRows, IconsByLayout) {
    // This client's own user ID becomes "me", so none of the cases below is this client's own row.
    kvrtest::useConfig(" /UID:me /MST:1");
    kvrtest::Room room("own", 20);
    room.state->setAdminID("adm");
    room.state->setAudioIDs("talker");
    room.state->setDocIDs("drawer");
    struct Case {
        KVRRoomKind kind;
        std::string record;
        std::vector<std::string> icons;
    };
    // In the seminar layout, slot one shows the microphone, on only for the audio ID. Slot two
    // shows drawing, on for the document ID and also for type 100 without it. Slot three marks the
    // admin. In the conference layout, slot one is camera on 1 or off 2, and slot two is
    // microphone on 3 or off 4. Slot three is 9 for the owner and 5 for the admin. A plain user
    // has nothing there. Slot four is empty in every case.
    const Case cases[] = {
        {KVRRoomKind::Seminar,
         recordWith("talker", "0", true, false),
         {"client_mic_p_on", "client_draw_p_off", "", ""}},
        {KVRRoomKind::Seminar,
         recordWith("drawer", "0", true, false),
         {"client_mic_p_off", "client_draw_p_on", "", ""}},
        {KVRRoomKind::Seminar,
         recordWith("lect", "100", true, false),
         {"client_mic_p_off", "client_draw_p_on", "", ""}},
        {KVRRoomKind::Seminar,
         recordWith("adm", "0", true, false),
         {"client_mic_p_off", "client_draw_p_off", "user_state_9", ""}},
        {KVRRoomKind::Conference,
         recordWith("own", "0", true, false),
         {"user_state_1", "user_state_4", "user_state_9", ""}},
        {KVRRoomKind::Conference,
         recordWith("adm", "0", false, true),
         {"user_state_2", "user_state_3", "user_state_5", ""}},
        {KVRRoomKind::Conference, recordWith("s1", "0", false, false), {"user_state_2", "user_state_4", "", ""}},
    };
    for (const auto& c : cases) {
        auto user = KVRConferenceUserInfo::initWithData(c.record);
        ASSERT_TRUE(user);
        // Each case gets its own layout kind, but the same room state and room list.
        KVRConferenceUserRows::Context ctx{2, c.kind, room.state.get(), room.rooms.get()};
        EXPECT_EQ(names(KVRConferenceUserRows::icons(*user, ctx)), c.icons) << user->userID();
    }
    auto user = KVRConferenceUserInfo::initWithData(recordWith("own", "0", true, true));
    // With 1 in place of 2 as the context's first field, even the owner's row shows four empty
    // slots.
    KVRConferenceUserRows::Context other{1, KVRRoomKind::Conference, room.state.get(), room.rooms.get()};
    EXPECT_EQ(names(KVRConferenceUserRows::icons(*user, other)), (std::vector<std::string>{"", "", "", ""}));

    // Rows describe their icons in words.
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    KVRConferenceUserList users;
    users.addUser(recordWith("own", "0", true, false));
    KVRConferenceUserRows rows;
    rows.refresh(users);
    auto view = rows.rowView(0, users, {2, KVRRoomKind::Conference, room.state.get(), room.rooms.get()});
    ASSERT_TRUE(view);
    // The description names each shown icon in slot order, joined by commas, using the loaded
    // strings.
    EXPECT_EQ(view->description(), "Camera on, Microphone off, Owner of the room");
}

TEST(KVRConferenceUserRows, ClicksByPlace) {
    struct Hit {
        int x;
        std::optional<int> icon;
    };
    // Slot 0 spans x 0 to 19 and slot 1 spans 20 to 39. Slot 2 holds at 180 and 199, and slot 3 at
    // 210 and 229. Points between, such as 40, 150 and 205, hit nothing, as do 230 and any
    // negative x.
    const Hit hits[] = {{0, 0},
                        {19, 0},
                        {20, 1},
                        {39, 1},
                        {40, std::nullopt},
                        {150, std::nullopt},
                        {180, 2},
                        {199, 2},
                        {205, std::nullopt},
                        {210, 3},
                        {229, 3},
                        {230, std::nullopt},
                        {-1, std::nullopt}};
    for (const auto& h : hits) EXPECT_EQ(KVRConferenceUserRows::iconAt(h.x), h.icon) << h.x;
    // The name stops before the third icon.
    EXPECT_LE(KVRConferenceUserRows::kNameX + KVRConferenceUserRows::kNameWidth, KVRConferenceUserRows::kIconX[2]);

    using Action = KVRConferenceUserRows::ClickAction;
    struct Click {
        int icon;
        KVRRoomKind kind;
        int64_t rowType;
        Action action;
    };
    // Only the seminar layout acts, and only for a type 0 row: icon 0 toggles the microphone and
    // icon 1 toggles drawing. A type 100 or -1 row, icon 2, or any conference click does nothing.
    const Click clicks[] = {
        {0, KVRRoomKind::Seminar, 0, Action::ToggleMic}, {1, KVRRoomKind::Seminar, 0, Action::ToggleDrawing},
        {2, KVRRoomKind::Seminar, 0, Action::None},      {0, KVRRoomKind::Seminar, 100, Action::None},
        {1, KVRRoomKind::Seminar, -1, Action::None},     {0, KVRRoomKind::Conference, 0, Action::None},
        {1, KVRRoomKind::Conference, 0, Action::None},
    };
    for (const auto& c : clicks)
        EXPECT_EQ(KVRConferenceUserRows::iconClick(c.icon, c.kind, c.rowType), c.action)
            << c.icon << " type " << c.rowType;
}

TEST(KVRConferenceUserRows, RightClickBelowTheLastRowOpensNothing) {
    KVRConferenceUserList users;
    for (auto id : {"a", "b", "c"}) users.addUser(userRecord(id, "0"));
    KVRConferenceUserRows rows;
    rows.refresh(users);
    // Three rows. A y of 45 falls in the third row, 60 lies below the last, and a negative y hits
    // no row.
    EXPECT_EQ(rows.rightClickRow(0, false), 0u);
    EXPECT_EQ(rows.rightClickRow(45, false), 2u);
    EXPECT_FALSE(rows.rightClickRow(60, false));
    EXPECT_FALSE(rows.rightClickRow(-3, false));
    EXPECT_FALSE(rows.rightClickRow(5, true));  // a monitor opens no user menu
}
