// Zoom between the board's widgets and the room through the real dispatcher: the choice made three
// seconds after entering is applied by everyone and published only with document control; a zoom that
// arrives in the conference state lays the board out again and retitles the zoom button.
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>

#include "conference/KVRDispatchTestSupport.h"
#include "board/KVRBoardZoom.h"
#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/ui/KVRBoardBackView.h"
#include "board/ui/KVRBoardContainerView.h"
#include "board/ui/KVRBoradView.h"
#include "board/ui/KVRDocumentToolbarView.h"
#include "conference/KVRConferenceEventHandler.h"
#include "control/KVRControlCommand.h"
#include "portal/KVRQuilloraLog.h"
#include "support/KVRCountingRunLoop.h"

using namespace kvrtest;
using namespace std::chrono_literals;

namespace {
// A room owned by "own"; the client is `uid`.
struct Rig {
    std::shared_ptr<CountingRunLoop> loop = std::make_shared<CountingRunLoop>();
    std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
    Room room;
    KVRRoomObjects objects;
    std::unique_ptr<KVRBoardBackView> board;

    explicit Rig(const std::string& uid) : room("own") {
        useConfig(" /UID:" + uid + " /NTP:0");
        room.users->addUser(userRecord("own", "100"));
        room.users->addUser(userRecord("me", "0"));
        objects.room = room.roomState();
        objects.dispatcher = std::make_shared<KVRConferenceEventHandler>(
            loop, control, room.roomState(), std::make_shared<KVRQuilloraLog>(control, room.roomState()));
        objects.drawingTool = std::make_shared<KVRDrawingTool>();
        objects.drawObjectManager = std::make_shared<KVRDrawObjectManager>(
            objects.drawingTool, [] { return std::string("x"); }, [] { return std::chrono::system_clock::now(); },
            [](std::span<const uint8_t>) {});
        board = std::make_unique<KVRBoardBackView>(objects, loop);
        board->resize(900, 700);
        board->show();
        objects.dispatcher->startConference();
        // The room's first page, as the contents show it when the room starts.
        board->containerView()->setContent("whiteboard_Page 001", QImage());
        board->startConference();
    }
    ~Rig() {
        board.reset();
        objects.dispatcher->stopConference();
    }
    QString zoomTitle() const { return board->documentToolbarView()->button(KVRDocumentToolbarStatus::Zoom)->text(); }
    double factor() const { return board->containerView()->boardView()->getFactor(); }
};
}  // namespace

TEST(KVRBoardZoomSync, FitWidthAfterEnteringIsPublishedOnlyWithDocumentControl) {
    for (const char* uid : {"own", "me"}) {
        SCOPED_TRACE(uid);
        Rig rig(uid);
        rig.loop->advance(2900ms);
        EXPECT_EQ(rig.objects.drawingTool->getZoom(), 7);
        rig.loop->advance(100ms);
        EXPECT_EQ(rig.objects.drawingTool->getZoom(), KVRBoardZoom::kFitWidth);
        EXPECT_EQ(rig.objects.drawingTool->getTool(), DrawModePen);
        EXPECT_EQ(rig.control->count("conf"), std::string(uid) == "own" ? 1u : 0u);
        const double viewportWidth = rig.board->containerView()->viewport()->width();
        EXPECT_DOUBLE_EQ(rig.factor(), viewportWidth / 846);
    }
}

// A student's own fitted width is theirs: a published state that only grants them the board keeps it.
TEST(KVRBoardZoomSync, AGrantLeavesTheStudentsOwnZoom) {
    Rig rig("me");
    // The room's zoom as the join loaded it: the lecturer's 100 %.
    rig.room.state->setZoomValueByIndex(KVRBoardZoom::kHundredPercent);
    rig.loop->advance(3s);
    ASSERT_EQ(rig.objects.drawingTool->getZoom(), KVRBoardZoom::kFitWidth);
    const QString fitted = rig.zoomTitle();
    KVRCurrentConferenceInfo copy(*rig.room.state);
    copy.setDocIDs("me");
    const auto alarm = *KVRCurrentConferenceInfo::alarmLayoutFromPublished("own", copy.getInfo());
    rig.objects.dispatcher->serverAlarmPacket(event(code(KVREventCommand::ChangedConferenceInfo), alarm));
    for (int i = 0; i < 10 && rig.objects.dispatcher->queuedEventCount(); ++i) rig.loop->advance(100ms);
    ASSERT_TRUE(rig.room.state->isHasDocPermission("me"));
    EXPECT_EQ(rig.objects.drawingTool->getZoom(), KVRBoardZoom::kFitWidth);
    EXPECT_EQ(rig.zoomTitle(), fitted);
}

TEST(KVRBoardZoomSync, ReceivedZoomLaysTheBoardOutAgain) {
    Rig rig("me");
    KVRCurrentConferenceInfo copy(*rig.room.state);
    copy.setZoomValueByIndex(13);
    const auto alarm = *KVRCurrentConferenceInfo::alarmLayoutFromPublished("own", copy.getInfo());
    rig.objects.dispatcher->serverAlarmPacket(event(code(KVREventCommand::ChangedConferenceInfo), alarm));
    for (int i = 0; i < 10 && rig.objects.dispatcher->queuedEventCount(); ++i) rig.loop->advance(100ms);
    EXPECT_EQ(rig.objects.drawingTool->getZoom(), 13);
    EXPECT_DOUBLE_EQ(rig.factor(), 2.0);
    EXPECT_EQ(rig.zoomTitle(), QStringLiteral("200%"));
    EXPECT_EQ(rig.control->count("conf"), 0u);
}
