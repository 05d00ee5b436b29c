// The chat panel on the offscreen platform: the transcript as the controller fills it (text, colours,
// order, a reload), the controls following the permission, and Return sending through the relay's
// function.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <chrono>

#include "KVRDispatchTestSupport.h"
#include "app/KVRStrings.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "portal/KVRQuilloraLog.h"
#include "relay/KVRRelayPacket.h"
#include "shell/ui/KVRCommonTitleView.h"
#include "shell/ui/KVRImageButton.h"
#include "tools/KVRChatPayload.h"
#include "tools/KVRTextChatController.h"
#include "tools/ui/KVRTextChatView.h"
#include "conference/KVRConferenceEventHandler.h"
#include "shell/ui/KVRRoomPanels.h"
#include "shell/ui/KVRWindowManagerView.h"
#include "tools/ui/KVRExternTextChatController.h"

using namespace kvrtest;
using namespace std::chrono_literals;

namespace {
const std::string kConference = " /UID:me /ALS:Ann /NTP:0";
const std::string kSeminarStudent = " /UID:me /ALS:Ann /NTP:0 /MST:9 /CIK:ck /ROT:2026-12-12 09:00:00";

struct Rig {
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::unique_ptr<Room> room;
    std::shared_ptr<KVRQuilloraLog> portalLog;
    std::vector<std::vector<uint8_t>> sent;
    std::unique_ptr<KVRTextChatController> chat;
    std::unique_ptr<KVRTextChatView> view;

    explicit Rig(const std::string& launch, const std::string& owner = "me") {
        KVRStrings::loadFile(KVR_STRINGS_FILE);
        useConfig(launch);
        room = std::make_unique<Room>(owner);
        room->users->addUser(userRecord("bob", "0", "Bobby"));
        portalLog = std::make_shared<KVRQuilloraLog>(std::make_shared<FakeControl>(), room->roomState());
        chat = std::make_unique<KVRTextChatController>(
            loop, room->roomState(), portalLog,
            [this](std::span<const uint8_t> p) { sent.emplace_back(p.begin(), p.end()); },
            KVRTextChatController::Options{});
        view = std::make_unique<KVRTextChatView>(*chat, loop, KVRRoomKind::Conference, room->users, room->state);
        view->resize(300, 400);
    }
    void receive(const std::string& sender, const std::string& text, KVRTextColor color) {
        auto payload = KVRChatPayload::build(0, "ignored", color, text);
        chat->onReceivedTextData(*KVRRelayPacket::encode(KVRRelayCommand::kRelayedText, 0, 12, sender, *payload), {});
    }
    // Every fragment of the transcript with its colour, in document order.
    std::vector<std::pair<QString, QColor>> fragments() const {
        std::vector<std::pair<QString, QColor>> out;
        for (QTextBlock b = view->output()->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                out.emplace_back(it.fragment().text(), it.fragment().charFormat().foreground().color());
        return out;
    }
};
}  // namespace

TEST(KVRTextChatView, ShowsReceivedLinesWithTheirColoursInOrder) {
    Rig rig(kConference);
    rig.receive("bob", "first", {255, 0, 0});
    rig.receive("stranger", "caf\xC3\xA9 \xF0\x9F\x98\x80", {0, 0, 255});
    rig.receive("bob", "", {0, 255, 0});  // a name line, then an empty line
    ASSERT_TRUE(rig.chat->startConference());
    rig.loop->advance(300ms);
    EXPECT_EQ(rig.view->output()->toPlainText(),
              QString::fromUtf8("Bobby: first\nstranger: caf\xC3\xA9 \xF0\x9F\x98\x80\nBobby: \n"));
    const QColor grey(112, 112, 112);
    const std::vector<std::pair<QString, QColor>> expected = {
        {QStringLiteral("Bobby: "), grey},    {QStringLiteral("first"), QColor(255, 0, 0)},
        {QStringLiteral("stranger: "), grey}, {QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"), QColor(0, 0, 255)},
        {QStringLiteral("Bobby: "), grey},
    };
    EXPECT_EQ(rig.fragments(), expected);
    // Name lines are bold.
    QTextCursor first(rig.view->output()->document());
    first.movePosition(QTextCursor::Right);
    EXPECT_TRUE(first.charFormat().font().bold());

    // A reloaded transcript replaces what the view showed, styles kept, and shows its newest line.
    KVRTextStyle red;
    red.color = {255, 0, 0};
    std::vector<KVRTextRun> log;
    for (int i = 0; i < 200; ++i)
        log.push_back({"Bobby: ", KVRTextChatController::aliasStyle()}), log.push_back({"old\n", red});
    rig.view->show();
    rig.chat->transcript().replace(log);
    const auto reloaded = rig.fragments();
    ASSERT_GE(reloaded.size(), 2u);
    EXPECT_EQ(reloaded[0], std::make_pair(QStringLiteral("Bobby: "), grey));
    EXPECT_EQ(reloaded[1], std::make_pair(QStringLiteral("old"), QColor(255, 0, 0)));
    EXPECT_EQ(rig.view->output()->document()->blockCount(), 201);
    const QScrollBar* bar = rig.view->output()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(KVRTextChatView, InputFollowsThePermission) {
    Rig rig(kSeminarStudent, "lect");
    rig.chat->startConference();
    KVRImageButton* colour = rig.view->titleView()->buttons().at(1);
    EXPECT_FALSE(rig.view->input()->isEnabled());
    EXPECT_FALSE(rig.view->sendButton()->isEnabled());
    EXPECT_FALSE(colour->isEnabled());
    rig.view->input()->setText(QStringLiteral("hi"));
    rig.view->sendInputText();
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.view->input()->text(), QStringLiteral("hi"));  // kept for when the chat opens

    rig.room->state->setChatOnOff("1");
    rig.chat->changedChatPermission();
    EXPECT_TRUE(rig.view->input()->isEnabled());
    EXPECT_TRUE(rig.view->sendButton()->isEnabled());
    EXPECT_TRUE(colour->isEnabled());
}

TEST(KVRTextChatView, ReturnSendsAndEchoesTheInputLine) {
    Rig rig(kConference);
    rig.chat->startConference();
    rig.chat->setTextColor({255, 128, 0});
    rig.view->show();
    QTest::keyClicks(rig.view->input(), QStringLiteral("hello"));
    QTest::keyClick(rig.view->input(), Qt::Key_Return);
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].size(), 210u);  // 200 bytes of header and colour, five UTF-16 units
    EXPECT_EQ(rig.view->input()->text(), QString());
    EXPECT_EQ(rig.view->output()->toPlainText(), QStringLiteral("Ann: hello\n"));
    EXPECT_EQ(rig.fragments().back().second, QColor(255, 128, 0));

    // The send button does the same; the line holds one payload's worth and no more.
    rig.view->input()->setText(QString(400, QLatin1Char('x')));
    EXPECT_EQ(rig.view->input()->text().size(), KVRTextChatView::kMaxInputUnits);
    QTest::mouseClick(rig.view->sendButton(), Qt::LeftButton);
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[1].size(), 200u + 2 * KVRTextChatView::kMaxInputUnits);

    // A paste cut in the middle of a surrogate pair sends the whole characters only.
    QString cut = QString(347, QLatin1Char('y')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    rig.view->input()->setText(cut);
    ASSERT_EQ(rig.view->input()->text().size(), KVRTextChatView::kMaxInputUnits);
    rig.view->sendInputText();
    ASSERT_EQ(rig.sent.size(), 3u);
    EXPECT_EQ(rig.sent[2].size(), 200u + 2 * 347u);
}

TEST(KVRTextChatView, TitleBarPanelsStyleTheNextMessage) {
    Rig rig(kConference);
    rig.chat->startConference();
    const auto& buttons = rig.view->titleView()->buttons();
    ASSERT_EQ(buttons.size(), 2u);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    ASSERT_NE(rig.view->colorPanel(), nullptr);
    EXPECT_TRUE(rig.view->colorPanel()->isVisible());
    EXPECT_FALSE(rig.view->colorPanel()->isModal());
    // A colour only looked at and cancelled changes nothing; OK applies the chosen one.
    rig.view->colorPanel()->setCurrentColor(QColor(200, 0, 0));
    rig.view->colorPanel()->reject();
    EXPECT_NE(rig.view->input()->palette().color(QPalette::Text), QColor(200, 0, 0));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_TRUE(rig.view->colorPanel()->isVisible());
    rig.view->colorPanel()->setCurrentColor(QColor(0, 160, 64));
    rig.view->colorPanel()->accept();

    QTest::mouseClick(buttons[0], Qt::LeftButton);
    ASSERT_NE(rig.view->fontPanel(), nullptr);
    EXPECT_FALSE(rig.view->fontPanel()->isModal());
    QFont italic = rig.view->input()->font();
    italic.setItalic(true);
    italic.setPointSize(20);  // the panel's unit; the view shows 20 pixels
    rig.view->fontPanel()->setCurrentFont(italic);

    rig.view->input()->setText(QStringLiteral("green"));
    rig.view->sendInputText();
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.fragments().back().second, QColor(0, 160, 64));
    const KVRTextRun& run = rig.chat->transcript().runs().back();
    EXPECT_TRUE(run.style.italic);
    EXPECT_EQ(run.style.fontSizeHalfPoints, 40);
    EXPECT_EQ(run.style.color, (KVRTextColor{0, 160, 64}));
    EXPECT_EQ(rig.view->input()->font().pixelSize(), 20);
}

// In the seminar layout the chat's first title button moves the panel into a window of its own, above
// the others, through the dispatcher and the column; closing that window brings it back. Neither move
// loses the transcript or a half-typed line, and the column lays out as if the chat were not there.
TEST(KVRTextChatView, DetachAndReattachKeepTheTranscriptAndTheInput) {
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    useConfig(" /UID:me /ALS:Ann /NTP:1 /MST:9");
    auto loop = std::make_shared<KVRManualRunLoop>();
    Room room("me");
    room.users->addUser(userRecord("bob", "0", "Bobby"));
    auto portalLog = std::make_shared<KVRQuilloraLog>(std::make_shared<FakeControl>(), room.roomState());
    KVRTextChatController chat(
        loop, room.roomState(), portalLog, [](std::span<const uint8_t>) {}, KVRTextChatController::Options{});
    KVRRoomObjects objects;
    objects.room = room.roomState();
    objects.dispatcher =
        std::make_shared<KVRConferenceEventHandler>(loop, std::make_shared<FakeControl>(), room.roomState(), nullptr);
    KVRRoomPanels panels;
    KVRTextChatView* view = nullptr;
    std::weak_ptr<KVRConferenceEventHandler> d = objects.dispatcher;
    panels.registerPanel(KVRRoomPanels::Role::TextChat, [&](QWidget* parent, const KVRRoomObjects& r) {
        view = new KVRTextChatView(
            chat, loop, KVRRoomKind::Seminar, r.room.users, r.room.state,
            [d] {
                if (auto p = d.lock()) p->toggleChatWindow();
            },
            parent);
        return view;
    });
    {
        KVRWindowManagerView wm(objects, panels, nullptr);
        wm.resize(331, 625);
        wm.setControlPosition();  // a hidden widget's resize reaches it only when shown
        ASSERT_TRUE(view);
        ASSERT_TRUE(chat.startConference());
        auto payload = KVRChatPayload::build(0, "ignored", {255, 0, 0}, "hello");
        chat.onReceivedTextData(*KVRRelayPacket::encode(KVRRelayCommand::kRelayedText, 0, 12, "bob", *payload), {});
        loop->advance(100ms);
        view->input()->setText(QStringLiteral("half a thou"));
        const QString transcript = view->output()->toPlainText();
        ASSERT_EQ(transcript, QStringLiteral("Bobby: hello\n"));
        const QRect inColumn = view->geometry();
        ASSERT_EQ(inColumn.y(), 258 + (625 - 258) / 2);

        QTest::mouseClick(view->titleView()->buttons().at(0), Qt::LeftButton);
        auto* window = wm.externTextChatController();
        ASSERT_TRUE(window);
        EXPECT_TRUE(wm.isRunningExternChatView());
        EXPECT_EQ(view->window(), window);
        EXPECT_TRUE(window->isWindow());
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(window->windowTitle(), QString::fromStdString(KVRStrings::text("IDS_CHAT_WND")));
        EXPECT_EQ(view->geometry(), window->rect());
        window->resize(400, 500);
        EXPECT_EQ(view->size(), QSize(400, 500));
        // The participants take the chat's place below the seminar video.
        EXPECT_EQ(wm.panel(KVRRoomLayout::Users)->geometry(), QRect(1, 258, 329, 625 - 258));
        EXPECT_EQ(view->output()->toPlainText(), transcript);
        EXPECT_EQ(view->input()->text(), QStringLiteral("half a thou"));

        // Lines keep arriving while detached.
        chat.onReceivedTextData(*KVRRelayPacket::encode(KVRRelayCommand::kRelayedText, 0, 12, "bob", *payload), {});
        loop->advance(100ms);
        EXPECT_EQ(view->output()->toPlainText(), QStringLiteral("Bobby: hello\nBobby: hello\n"));

        // Closing the window is a reattach, not the end of the chat.
        window->close();
        EXPECT_FALSE(wm.isRunningExternChatView());
        EXPECT_EQ(view->parentWidget(), &wm);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(view->geometry(), inColumn);
        EXPECT_TRUE(view->isVisibleTo(&wm));
        EXPECT_EQ(view->input()->text(), QStringLiteral("half a thou"));
        EXPECT_EQ(view->output()->toPlainText(), QStringLiteral("Bobby: hello\nBobby: hello\n"));

        // The window is made once and reused; the title button also brings the panel back.
        QTest::mouseClick(view->titleView()->buttons().at(0), Qt::LeftButton);
        EXPECT_EQ(wm.externTextChatController(), window);
        EXPECT_EQ(view->window(), window);
        QTest::mouseClick(view->titleView()->buttons().at(0), Qt::LeftButton);
        EXPECT_EQ(view->parentWidget(), &wm);
    }
    objects.dispatcher->stopConference();
}
