// The poll panels, the private message window and the notices on the offscreen platform: which buttons
// each panel enables for a poll value, the message window's write, read and reply modes, and where the
// notices stand and when they go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextCursor>
#include <chrono>

#include "KVRDispatchTestSupport.h"
#include "app/KVRStrings.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "portal/KVRQuilloraLog.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "tools/KVRPrivateMessage.h"
#include "tools/ui/KVREnqueteAckView.h"
#include "tools/ui/KVREnqueteView.h"
#include "tools/ui/KVRMessageSendController.h"
#include "tools/ui/KVRNoticeMessageViewManager.h"

using namespace kvrtest;
using namespace std::chrono_literals;

namespace {
// Launch string shared by every test in this file.
const std::string kLaunch = " /UID:me /ALS:Ann /NTP:1 /MST:9";

// FakeControl records what the portal log and the private messages send, so the tests can count
// and inspect it.
struct Rig {
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::unique_ptr<Room> room;
    std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
    std::shared_ptr<KVRQuilloraLog> log;
    Rig() {
        KVRStrings::loadFile(KVR_STRINGS_FILE);
        useConfig(kLaunch);
        room = std::make_unique<Room>("me");
        room->users->addUser(userRecord("bob", "0", "Bobby"));
        log = std::make_shared<KVRQuilloraLog>(control, room->roomState());
    }
    // Writes the poll value into the room's extra value as a decimal string; views read it on
    // changedEnquete.
    void setValue(int64_t v) { room->state->setExtraValue(std::to_string(v)); }
};

// Lists the indices of the enabled buttons among the first count, concatenated; for example,
// buttons 0, 1 and 5 give "015".
template <class View>
std::string enabled(View& view, int count) {
    std::string out;
    for (int t = 0; t < count; ++t)
        if (view.button(t)->isEnabled()) out += std::to_string(t);
    return out;
}

QString text(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

// Each case sets a poll value and gives the exact set of the nine buttons that must be enabled,
// and the status whose text is joined to the title.
TEST(KVREnqueteViews, ParticipantPanelFollowsThePollValue) {
    Rig rig;
    struct Case {
        int64_t value;
        const char* enabled;
        const char* status;  // nullptr: the title alone
    };
    const Case cases[] = {
        {-1, "", nullptr},
        {0x2005, "01234", "IDS_POLL_STATUS1"},
        {0x5005, "567", "IDS_POLL_STATUS2"},
        {0x9005, "7", "IDS_POLL_STATUS3"},
        {0x8005, "", "IDS_POLL_STATUS3"},
    };
    KVREnqueteAckView view(rig.loop, rig.room->roomState(), rig.log, {}, nullptr);
    for (const auto& c : cases) {
        rig.setValue(c.value);
        view.controller().changedEnquete();
        EXPECT_EQ(enabled(view, 9), c.enabled) << std::hex << c.value;
        const QString title = c.status ? text("IDS_QUESTIONNAIRE") + " - " + text(c.status) : text("IDS_QUESTIONNAIRE");
        // The title is only compared when a status is given.
        if (c.status) {
            EXPECT_EQ(view.title()->text(), title) << std::hex << c.value;
        }
    }
    // After Yes and Submit, every button is disabled until the portal answers, and exactly one
    // enqAns goes to the control.
    rig.setValue(0x4006);
    view.controller().changedEnquete();
    view.button(KVREnqueteAckController::Yes)->click();
    EXPECT_TRUE(view.button(KVREnqueteAckController::Yes)->isChecked());
    EXPECT_TRUE(view.button(KVREnqueteAckController::Submit)->isEnabled());
    view.button(KVREnqueteAckController::Submit)->click();
    EXPECT_EQ(enabled(view, 9), "") << "waiting for the portal";
    EXPECT_EQ(rig.control->count("enqAns"), 1u);
}

TEST(KVREnqueteViews, LecturerPanelButtonsAndResultSwitchTitle) {
    Rig rig;
    rig.setValue(0x1003);
    std::vector<std::string> shared;
    KVREnqueteCalls calls;
    calls.shareEnqueteContent = [&](const std::string& p, const std::string&) { shared.push_back(p); };
    // nextFilename always yields no name, so Register cannot make a file and shares nothing.
    calls.nextFilename = [](const std::string&, const std::string&) { return std::optional<std::string>(); };
    KVREnqueteView view(rig.room->roomState(), rig.log, calls, nullptr);
    // Six buttons; choosing SelType enables button 5 as well, and choosing YNType unchecks
    // SelType.
    EXPECT_EQ(enabled(view, 6), "01");
    EXPECT_EQ(view.button(KVREnqueteController::ResultSwitch)->text(), text("IDS_POLL_RESULT") + "ON");
    view.button(KVREnqueteController::SelType)->click();
    EXPECT_EQ(enabled(view, 6), "015");
    EXPECT_TRUE(view.button(KVREnqueteController::SelType)->isChecked());
    view.button(KVREnqueteController::YNType)->click();
    EXPECT_FALSE(view.button(KVREnqueteController::SelType)->isChecked());
    view.comment()->setPlainText("Tomorrow?");
    EXPECT_EQ(view.controller().question(), "Tomorrow?");
    view.button(KVREnqueteController::Register)->click();
    EXPECT_TRUE(shared.empty()) << "no file could be made: nothing shared";
    EXPECT_EQ(enabled(view, 6), "015");
}

TEST(KVRMessageSendController, WriteReadAndReplyModes) {
    Rig rig;
    std::vector<QString> failures;
    // The alias lookup knows only "bob", whose alias is "Bobby".
    KVRMessageSendController window(std::make_shared<KVRPrivateMessage>(rig.control),
                                    [](const std::string& id) -> std::optional<std::string> {
                                        return id == "bob" ? std::optional<std::string>("Bobby") : std::nullopt;
                                    });
    window.setFailureNotice([&](const QString& t) { failures.push_back(t); });

    // A received message puts the window in read mode, with a reply button and the sender's alias
    // in the info line.
    window.putMessage("bob", "hi\r\nthere");
    EXPECT_FALSE(window.isSendMode());
    EXPECT_TRUE(window.message()->isReadOnly());
    EXPECT_EQ(window.windowTitle(), text("IDS_MESSAGE_RCV"));
    EXPECT_EQ(window.sendButton()->text(), text("IDS_MSG_REPLY"));
    EXPECT_TRUE(window.info()->text().contains("Bobby"));

    // Reply switches to write mode without sending. The cursor is at the start, with the alias
    // quoted above the received text.
    window.btnClick("send");  // reply
    EXPECT_TRUE(window.isSendMode());
    EXPECT_FALSE(window.message()->isReadOnly());
    EXPECT_EQ(window.sendButton()->text(), text("IDS_SUBMIT"));
    EXPECT_EQ(window.message()->textCursor().position(), 0);
    const QString body = window.message()->toPlainText();
    EXPECT_LT(body.indexOf("Bobby"), body.indexOf("hi")) << body.toStdString();
    EXPECT_TRUE(rig.control->sent.empty()) << "switching to reply sends nothing";

    // 2001 characters are refused: one failure notice, and the window stays open.
    window.message()->setPlainText(QString(2001, 'x'));
    window.show();
    window.btnClick("send");
    EXPECT_EQ(failures, (std::vector<QString>{text("IDS_FAILED_SEND_MESSAGE")}));
    EXPECT_TRUE(window.isVisible()) << "a refused message keeps the window";

    // A newline typed in the window is sent as "\r\n" to the sender, and the window hides after a
    // send.
    window.message()->setPlainText("abc\ndef");
    window.btnClick("send");
    ASSERT_EQ(rig.control->sent.size(), 1u);
    EXPECT_EQ(rig.control->sent[0].target, "bob");
    EXPECT_EQ(rig.control->sent[0].data, "abc\r\ndef");
    EXPECT_FALSE(window.isVisible());
}

TEST(KVRNoticeMessageViewManager, NoticesStackUpFromTheLowerRightAndCloseOnce) {
    Rig rig;
    using N = KVRNoticeMessageViewController;
    // The screen rectangle is 1000 by 800, so notices stack upward from its lower right corner.
    KVRNoticeMessageViewManager manager(
        rig.loop, std::make_shared<KVRPrivateMessage>(rig.control),
        [&](const std::string& id) { return rig.room->users->getAlias(id); }, [] { return QRect(0, 0, 1000, 800); });
    manager.normalMessage(KVRNoticeType::RqstConfChair, "bob");
    rig.loop->advance(3s);
    manager.normalMessage(KVRNoticeType::AudioShareGrant, "me");
    manager.normalMessage(KVRNoticeType::RqstAudioShare, "ghost");
    const auto& placed = manager.notices();
    ASSERT_TRUE(placed[0] && placed[1] && placed[2]);
    // Notice i stands at the right edge, at 800 - (i + 1) * kHeight.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(placed[i]->pos(), QPoint(1000 - N::kWidth, 800 - (i + 1) * N::kHeight));
    EXPECT_EQ(placed[0]->text(), text("IDS_RQST_CONF_CHAIR_MSG").replace("%@", "Bobby"));
    EXPECT_EQ(placed[1]->text(), text("IDS_AUDIO_SHARE_GRANT_MSG"));
    EXPECT_EQ(placed[2]->text(), text("IDS_RQST_AUDIO_SHARE_MSG").replace("%@", "ghost")) << "no alias: the ID";
    // A type value of 9 has no text and yields an empty string.
    EXPECT_EQ(N::noticeText(static_cast<KVRNoticeType>(9), "x"), QString());

    // The button closes one; its timer is stopped, so the count goes down once.
    placed[1]->okButton()->click();
    EXPECT_EQ(manager.openCount(), 2);
    EXPECT_EQ(placed[1], nullptr);
    manager.normalMessage(KVRNoticeType::DocShareCancel, "me");
    ASSERT_TRUE(placed[1]);
    EXPECT_EQ(placed[1]->pos().y(), 800 - 2 * N::kHeight) << "the lowest free place";
    // The first notice opened at 0 s, so at 10 s it closes itself; the two opened at 3 s go at 13
    // s.
    rig.loop->advance(7s);
    EXPECT_EQ(placed[0], nullptr) << "the first closed itself after 10 s";
    EXPECT_EQ(manager.openCount(), 2);
    rig.loop->advance(3s);
    EXPECT_EQ(manager.openCount(), 0);

    // Six notices leave five open, and every slot is filled.
    for (int i = 0; i < 6; ++i) manager.normalMessage(KVRNoticeType::ConfChairGrant, "me");
    EXPECT_EQ(manager.openCount(), 5) << "five at most, the oldest goes";
    for (auto* n : placed) EXPECT_NE(n, nullptr);
    QApplication::processEvents();
}

// A second message or a send to the same ID reuses that window; another ID gets its own.
TEST(KVRNoticeMessageViewManager, OneMessageWindowPerCorrespondent) {
    Rig rig;
    KVRNoticeMessageViewManager manager(rig.loop, std::make_shared<KVRPrivateMessage>(rig.control),
                                        [&](const std::string& id) { return rig.room->users->getAlias(id); });
    manager.receivedMessage("bob", "first");
    auto* window = manager.messageWindow("bob");
    ASSERT_TRUE(window);
    manager.receivedMessage("bob", "second");
    EXPECT_EQ(manager.messageWindow("bob"), window);
    EXPECT_EQ(window->message()->toPlainText(), "second");
    manager.sendMessage("bob");
    EXPECT_EQ(manager.messageWindow("bob"), window);
    EXPECT_TRUE(window->isSendMode());
    manager.sendMessage("carol");
    EXPECT_NE(manager.messageWindow("carol"), window);
}
