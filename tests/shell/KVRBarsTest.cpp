// The toolbar's and the status bar's rules.
#include <gtest/gtest.h>

#include <set>

#include "KVRShellTestSupport.h"
#include "app/KVRStrings.h"
#include "shell/KVRStatusbarModel.h"
#include "shell/KVRToolbarModel.h"

namespace {
using Enabling = std::array<bool, KVRToolbarModel::kEnabledButtons>;
// o marks an enabled button and x a disabled one, so each table row reads like the button strip.
constexpr bool o = true, x = false;

// Lists the indices whose flag is true. For example, {true, false, true} gives {0, 2}.
std::vector<int> shownTags(const std::vector<bool>& shown) {
    std::vector<int> tags;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i]) tags.push_back(static_cast<int>(i));
    return tags;
}
}  // namespace

// The low part of the mode picks a row: 0 disables the board, 1 the web page and 2 the video wall.
// Flag bits above it are ignored, so 0x22 behaves like 2. Recording swaps the start and stop
// buttons.
TEST(KVRToolbarModel, EnablingByModeCloseUpAndRecording) {
    struct Case {
        int64_t mode;
        bool closeUp;
        bool recording;
        Enabling expected;  // mic, speaker, start, stop, video wall, board, web page
    };
    const Case cases[] = {
        {0, false, false, {o, o, o, x, o, x, o}},
        {1, false, false, {o, o, o, x, o, o, x}},
        {2, false, false, {o, o, o, x, x, o, o}},
        {2, false, true, {o, o, x, o, x, o, o}},
        // A flag bit above the view part: the row of the view part.
        {0x22, false, false, {o, o, o, x, x, o, o}},
        {0x21, false, true, {o, o, x, o, o, o, x}},
        // A close-up disables the view buttons whatever the mode.
        {1, true, false, {o, o, o, x, x, x, x}},
        {0x20, true, true, {o, o, x, o, x, x, x}},
        // No row for the view part: no view button is disabled by it.
        {3, false, false, {o, o, o, x, o, o, o}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVRToolbarModel::enabling(c.mode, c.closeUp, c.recording), c.expected)
            << "mode " << c.mode << " close-up " << c.closeUp << " recording " << c.recording;
}

// The record buttons show for user type 101, in a conference for type 100, or with the permission;
// otherwise they stay hidden. The clock follows the permission, the video view needs a conference,
// and the mic and document share always show.
TEST(KVRToolbarModel, VisibilityByLayoutPermissionAndUserType) {
    using KVRToolbarModel::visibility;
    struct Case {
        KVRRoomKind kind;
        bool permission;
        int64_t userType;
        bool recordButtons;
    };
    const Case cases[] = {
        {KVRRoomKind::Seminar, false, 0, false},    {KVRRoomKind::Seminar, false, 100, false},
        {KVRRoomKind::Seminar, false, 101, true},   {KVRRoomKind::Conference, false, 100, true},
        {KVRRoomKind::Conference, false, 0, false}, {KVRRoomKind::Seminar, true, 0, true},
    };
    for (const auto& c : cases)
        for (bool ctrl : {false, true}) {
            auto v = visibility(c.kind, c.permission, c.userType, ctrl);
            SCOPED_TRACE(testing::Message()
                         << "type " << c.userType << " permission " << c.permission << " ctrl " << ctrl);
            EXPECT_EQ(v.buttons[KVRToolbarModel::RecordStart], c.recordButtons);
            EXPECT_EQ(v.buttons[KVRToolbarModel::RecordStop], c.recordButtons);
            EXPECT_EQ(v.clock, c.permission);
            EXPECT_EQ(v.buttons[KVRToolbarModel::VideoView], c.kind == KVRRoomKind::Conference);
            // Only someone whose choice the room would take gets the screen type menu.
            EXPECT_EQ(v.buttons[KVRToolbarModel::ScreenType], ctrl && c.kind == KVRRoomKind::Conference);
            EXPECT_TRUE(v.buttons[KVRToolbarModel::Mic] && v.buttons[KVRToolbarModel::DocShare]);
        }
    // The screen type number is written with two digits in both the title key and the image name.
    EXPECT_EQ(KVRToolbarModel::screenTypeTitleKey(7), "IDS_CONF_TYPE_07");
    EXPECT_EQ(KVRToolbarModel::screenTypeImage(49), "tool_conf_type_49");
    // A seminar has no frame for the video view, while its web share and a conference's speaker
    // have fixed frames.
    auto seminar = KVRToolbarModel::buttonFrames(KVRRoomKind::Seminar);
    EXPECT_FALSE(seminar[KVRToolbarModel::VideoView]);
    EXPECT_EQ(*seminar[KVRToolbarModel::WebShare], (KVRRect{334, 5, 88, 28}));
    EXPECT_EQ(*KVRToolbarModel::buttonFrames(KVRRoomKind::Conference)[KVRToolbarModel::Speaker],
              (KVRRect{35, 5, 21, 23}));
}

// View tags 4, 5 and 6 set the view part to 2, 0 and 1 and keep the bits above it. For example,
// 0x21 with tag 4 gives 0x22. Tag 3 and the negative mode -16 give no mode.
TEST(KVRToolbarModel, ViewButtonsReplaceOnlyTheViewPartOfTheMode) {
    struct Case {
        int64_t mode;
        int tag;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {0, 4, 2}, {2, 5, 0}, {0, 6, 1}, {0x22, 5, 0x20}, {0x21, 4, 0x22}, {0, 3, std::nullopt}, {-16, 5, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KVRToolbarModel::modeForViewButton(c.mode, c.tag), c.expected) << c.mode << " tag " << c.tag;
}

// In a seminar, a true second argument shows tags 0 to 4, 7 and 8, whatever the third. With only
// the third true, tags 4, 7 and 8 show; with neither, tags 5 to 8 show. A conference shows tags 0
// to 4.
TEST(KVRStatusbarModel, SeminarVisibilityByRole) {
    using KVRStatusbarModel::visibility;
    EXPECT_EQ(shownTags(visibility(KVRRoomKind::Seminar, true, false)), (std::vector<int>{0, 1, 2, 3, 4, 7, 8}));
    EXPECT_EQ(shownTags(visibility(KVRRoomKind::Seminar, false, false)), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(shownTags(visibility(KVRRoomKind::Seminar, false, true)), (std::vector<int>{4, 7, 8}));
    EXPECT_EQ(shownTags(visibility(KVRRoomKind::Seminar, true, true)), (std::vector<int>{0, 1, 2, 3, 4, 7, 8}));
    EXPECT_EQ(shownTags(visibility(KVRRoomKind::Conference, false, true)), (std::vector<int>{0, 1, 2, 3, 4}));

    // The four buttons a student sees.
    auto frames = KVRStatusbarModel::buttonFrames(KVRRoomKind::Seminar, 1024);
    std::vector<int> xs;
    for (int tag : {5, 6, 7, 8}) xs.push_back(frames[tag].x);
    EXPECT_EQ(xs, (std::vector<int>{330, 356, 966, 996}));
    EXPECT_EQ(frames[8], (KVRRect{996, 4, 20, 20}));
    EXPECT_FALSE(KVRStatusbarModel::talkStatusFrame(KVRRoomKind::Seminar, 1024));
    // The conference talk status spans from 160 to 984 at width 1024. At width 100 there is no
    // room, so its width is 0.
    EXPECT_EQ(*KVRStatusbarModel::talkStatusFrame(KVRRoomKind::Conference, 1024), (KVRRect{160, 4, 824, 20}));
    EXPECT_EQ(KVRStatusbarModel::talkStatusFrame(KVRRoomKind::Conference, 100)->width, 0);
}

// Each conference tag's tooltip and image follow only its own flag. The other flags are set to the
// opposite state to show that they have no effect.
TEST(KVRStatusbarModel, TooltipsAndImagesFollowThePanels) {
    using KVRStatusbarModel::PanelState;
    struct Case {
        int tag;
        const char* hidden;
        const char* shown;
        const char* imageHidden;
        const char* imageShown;
        bool PanelState::*flag;
    };
    const Case conference[] = {
        {0, "IDS_SHOW_DATA", "IDS_HIDE_DATA", "support_show_data_off", "support_show_data_on", &PanelState::filesShown},
        {1, "IDS_SHOW_USERS", "IDS_HIDE_USERS", "support_show_user_off", "support_show_user_on",
         &PanelState::usersShown},
        {2, "IDS_SHOW_SHARE", "IDS_HIDE_SHARE", "support_show_share_off", "support_show_share_on",
         &PanelState::shareShown},
        {3, "IDS_SHOW_CHAT", "IDS_HIDE_CHAT", "support_show_chat_off", "support_show_chat_on", &PanelState::chatShown},
    };
    for (const auto& c : conference)
        for (bool on : {false, true}) {
            PanelState s{!on, !on, !on, !on, true};  // the other panels in the opposite state
            s.*c.flag = on;
            EXPECT_EQ(KVRStatusbarModel::tooltips(KVRRoomKind::Conference, s)[c.tag], on ? c.shown : c.hidden);
            EXPECT_EQ(KVRStatusbarModel::images(KVRRoomKind::Conference, s)[c.tag], on ? c.imageShown : c.imageHidden);
        }
    // A default PanelState still shows the video, so tag 4 offers to hide it.
    EXPECT_EQ(KVRStatusbarModel::tooltips(KVRRoomKind::Conference, {})[4], "IDS_HIDE_VIDEO");

    // In a seminar, tag 0 is the chat-in toggle and tags 1 and 2 use the users and share keys.
    PanelState chatOn{false, true, false, false, true};
    auto seminar = KVRStatusbarModel::tooltips(KVRRoomKind::Seminar, chatOn);
    EXPECT_EQ(seminar[0], "IDS_CHATTIN_OFF");
    EXPECT_EQ(seminar[1], "IDS_HIDE_USERS");
    EXPECT_EQ(seminar[2], "IDS_SHOW_SHARE");
    EXPECT_EQ(KVRStatusbarModel::tooltips(KVRRoomKind::Seminar, {})[0], "IDS_CHATTIN_ON");
    EXPECT_EQ(KVRStatusbarModel::images(KVRRoomKind::Seminar, chatOn)[0], "support_show_chat_on");

    // The seminar tools have keys of their own, each with an English text.
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    std::set<std::string> own;
    for (int tag = 3; tag < KVRStatusbarModel::kSeminarButtons; ++tag) {
        const auto& key = seminar[tag];
        EXPECT_NE(key, "IDS_HIDE_CHAT");
        EXPECT_NE(key, "IDS_HIDE_VIDEO");
        EXPECT_NE(KVRStrings::text(key), key) << key << " has no English text";
        own.insert(key);
    }
    EXPECT_EQ(own.size(), 6u);
    for (const auto& key : {"IDS_SHOW_USERS", "IDS_HIDE_SHARE", "IDS_CHATTIN_ON", "IDS_CTL_DOWN_TALK_ON",
                            "IDS_RECORD_START", "IDS_USERS_WND"})
        EXPECT_NE(KVRStrings::text(key), key) << key << " has no English text";
}

// The extern video button is enabled for view parts 0 and 1 and disabled for 2, ignoring flag
// bits. View part 3 gives no answer. The leave button is disabled exactly when true is passed.
TEST(KVRStatusbarModel, ExternVideoAndLeaveEnabling) {
    struct Case {
        int64_t mode;
        std::optional<bool> expected;
    };
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {0x22, false}, {0x20, true}, {3, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(KVRStatusbarModel::externVideoEnabled(c.mode), c.expected) << c.mode;
    EXPECT_FALSE(KVRStatusbarModel::leaveEnabled(true));
    EXPECT_TRUE(KVRStatusbarModel::leaveEnabled(false));
}
