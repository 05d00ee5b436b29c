// The dispatcher's Qt windows on the offscreen platform: the owner-absent count-down as the window
// shows it, and the owner change dialog's button following the table's selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "KVRDispatchTestSupport.h"
#include "app/KVRStrings.h"
#include "conference/KVRConferenceEventHandler.h"
#include "control/KVRControlCommand.h"
#include "conference/ui/KVRChangeOwnerDialog.h"
#include "conference/ui/KVRConferenceWindows.h"
#include "conference/ui/KVRLogoutViewController.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"

using namespace kvrtest;
using namespace std::chrono_literals;
using Ev = KVREventCommand;

namespace {
struct Answer : KVRAlerts {
    int button = 0;
    int showAlert(const std::string&, const std::vector<std::string>&, int) override { return button; }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
};

// Sub-room 12 owned by "own"; the own client is a participant or a lecturer as `launch` says.
struct Rig {
    // The loop moves time only when advance is called, which drives the count-down below step by
    // step.
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
    // Selects sub-room 12 with owner "own" and a maximum of 9.
    Room room{"own"};
    FakeRoomOps ops{room};
    FakeMainView mainView;
    std::shared_ptr<KVRConferenceEventHandler> d;
    QWidget mainWindow;
    std::unique_ptr<KVRConferenceWindows> windows;

    // The launch text is set before the dispatcher reads the room state, and both users are listed
    // before startConference. The windows come last and attach to the running dispatcher.
    explicit Rig(const std::string& launch) {
        useConfig(launch);
        d = std::make_shared<KVRConferenceEventHandler>(loop, control, room.roomState(), nullptr);
        d->setDelegateMainView(&mainView);
        d->setConferenceRoomOps(&ops);
        room.users->addUser(userRecord("own", "100", "Owner"));
        room.users->addUser(userRecord("me", "0"));
        d->startConference();
        windows = std::make_unique<KVRConferenceWindows>(d, &mainWindow);
    }
    // Wraps the payload in a server packet carrying the command's code, then runs the loop for 100
    // ms so that work the packet posts gets done.
    void event(KVREventCommand command, const std::string& payload) {
        d->serverAlarmPacket(kvrtest::event(code(command), payload));
        loop->advance(100ms);
    }
};
}  // namespace

TEST(KVRLogoutViewController, ShowsTheCountDownAndClosesWhenTheOwnerReturns) {
    Rig rig(" /UID:me /NTP:0 /RNM:Physics 101");
    auto* window = rig.windows->logoutWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());

    // The owner leaving room 12 starts the owner-absent count-down for a participant.
    rig.event(Ev::UserExitRoom,
              "own\x01"
              "12");
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Physics 101"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The count-down starts from 600 seconds.
    EXPECT_EQ(window->infoText().toStdString(), KVRLogoutInfo::formatText(600));

    rig.loop->advance(3s);
    // 600 - 3 = 597 seconds, which shows as 09:57.
    EXPECT_EQ(window->infoText().toStdString(), KVRLogoutInfo::formatText(597));
    EXPECT_NE(window->infoText().indexOf(QStringLiteral("09:57")), -1);

    // Its text shows whole: the window is as large as its lines need.
    auto* label = window->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GE(label->width(), label->minimumSizeHint().width());

    // Gives the fake room operations type 100 for "own" before its re-entry.
    rig.ops.types["own"] = "100";
    rig.event(Ev::UserEnterRoom,
              "own\x01"
              "12");
    EXPECT_FALSE(window->isVisible());
    // 700 s is past the 600-second count-down, so a count-down still running would have closed the
    // app.
    rig.loop->advance(700s);
    EXPECT_EQ(rig.mainView.appClose, 0);  // the count-down stopped with the window
}

TEST(KVRLogoutViewController, OkOnlyClosesTheNoticeAndTheCountDownStillEndsTheLecture) {
    // The OK button and the window's close button must behave the same.
    for (bool byCloseButton : {false, true}) {
        Rig rig(" /UID:me /NTP:0 /RNM:Room");
        rig.event(Ev::UserExitRoom,
                  "own\x01"
                  "12");
        auto* window = rig.windows->logoutWindow();
        ASSERT_TRUE(window->isVisible());
        if (byCloseButton)
            window->close();
        else
            window->okButton()->click();
        EXPECT_EQ(rig.mainView.appClose, 0) << byCloseButton;
        EXPECT_FALSE(window->isVisible());
        // The last minute is announced again, then the lecture ends as before.
        rig.loop->advance(539s);
        EXPECT_FALSE(window->isVisible());
        rig.loop->advance(1s);
        // Once 60 of the 600 seconds remain, the window shows itself again with 01:00.
        EXPECT_TRUE(window->isVisible());
        EXPECT_NE(window->infoText().indexOf(QStringLiteral("01:00")), -1);
        // The remaining 60 seconds end the count-down and close the app once.
        rig.loop->advance(60s);
        EXPECT_EQ(rig.mainView.appClose, 1) << byCloseButton;
        EXPECT_FALSE(window->isVisible());
    }
}

TEST(KVRChangeOwnerDialog, ChangeButtonFollowsTheSelection) {
    Rig rig(" /UID:me /NTP:1 /MST:9");
    auto answer = std::make_shared<Answer>();
    // An alert raised while the owner changes is answered with button 0, so no one has to click.
    KVRGlobalData::sharedGlobalData()->setAlerts(answer);
    rig.room.state->setOwnerID("own");
    EXPECT_EQ(rig.windows->changeOwnerDialog(), nullptr);  // made on first use
    rig.d->showChangeOwnerView();
    auto* dialog = rig.windows->changeOwnerDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The texts come from the strings table, not Qt's translator (which would show the bare keys).
    EXPECT_EQ(dialog->windowTitle().toStdString(), KVRStrings::text("IDS_LECTURER_LIST"));
    EXPECT_EQ(dialog->changeButton()->text().toStdString(), KVRStrings::text("IDS_CHANGE_LECTURER"));
    EXPECT_NE(dialog->changeButton()->text(), QStringLiteral("IDS_CHANGE_LECTURER"));
    auto* table = dialog->table();
    ASSERT_EQ(table->rowCount(), 1);  // only the owner is a lecturer
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("own(Owner)"));
    EXPECT_EQ(table->item(0, 1)->text().toStdString(), KVRStrings::text("IDS_MAIN_LECTURER"));
    // The button stays off with no row selected, and also with the owner's own row selected, since
    // that would change nothing.
    EXPECT_FALSE(dialog->changeButton()->isEnabled());
    table->selectRow(0);
    EXPECT_FALSE(dialog->changeButton()->isEnabled());

    // A second lecturer enters: the dispatcher refreshes the dialog, the owner's row stays selected.
    rig.ops.types["lect2"] = "103";
    rig.event(Ev::UserEnterRoom,
              "lect2\x01"
              "12");
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_FALSE(dialog->changeButton()->isEnabled());
    table->selectRow(1);
    // Only a lecturer who is not the owner enables the change.
    EXPECT_TRUE(dialog->changeButton()->isEnabled());
    table->clearSelection();
    EXPECT_FALSE(dialog->changeButton()->isEnabled());

    table->selectRow(1);
    dialog->changeButton()->click();
    EXPECT_EQ(rig.ops.ownerUpdates, std::vector<std::string>{"lect2"});
    EXPECT_EQ(rig.room.state->getOwnerID(), "lect2");
    // The change sends one "conf" control command.
    EXPECT_EQ(rig.control->count("conf"), 1u);
    EXPECT_EQ(table->item(1, 1)->text().toStdString(), KVRStrings::text("IDS_MAIN_LECTURER"));
    EXPECT_TRUE(table->item(0, 1)->text().isEmpty());
    // The selection stays on row 1, which is now the owner's row, so the button turns off again.
    EXPECT_TRUE(table->selectionModel()->isRowSelected(1, {}));
    EXPECT_FALSE(dialog->changeButton()->isEnabled());

    dialog->cancelButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    rig.d->showChangeOwnerView();
    // Cancel only hides the dialog, and showing it again reuses the same object.
    EXPECT_EQ(rig.windows->changeOwnerDialog(), dialog);  // kept, not made again
    EXPECT_TRUE(dialog->isVisible());
}

TEST(KVRConferenceWindows, UnregistersFromTheDispatcher) {
    Rig rig(" /UID:me /NTP:0");
    // Destroying the windows before the owner leaves checks that the dispatcher keeps no pointer
    // to them.
    rig.windows.reset();
    rig.event(Ev::UserExitRoom,
              "own\x01"
              "12");  // no window left to reach: the count-down runs headless
    ASSERT_NE(rig.d->logoutInfo(), nullptr);
    EXPECT_TRUE(rig.d->logoutInfo()->isStarted());
    // The dispatcher receives the request with no dialog registered to show.
    rig.d->showChangeOwnerView();
}
