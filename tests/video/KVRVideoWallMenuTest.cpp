// The wall's user menus as the user sees them: the QMenu built for a tile shows the entries the local
// user may choose, and choosing one sends the right client command or room state; the close-up and the
// pop-up they open show the user's picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "app/KVRStrings.h"
#include "audio/KVRSoundCardDevice.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRConferenceTestSupport.h"
#include "conference/KVRConferenceVideoWallHost.h"
#include "conference/KVRDispatchTestSupport.h"
#include "platform/KVRAlerts.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRVideoPayloadSink.h"
#include "room/KVRCurrentConferenceInfo.h"
#include "support/KVREncodedPattern.h"
#include "support/KVREventually.h"
#include "support/KVRReadFile.h"
#include "support/KVRTempDir.h"
#include "video/KVRCameraDevice.h"
#include "video/KVRCameraInterface.h"
#include "video/KVRVideoDataSender.h"
#include "video/ui/KVRCameraSettingController.h"
#include "video/ui/KVRClientEnlargeVideoView.h"
#include "video/ui/KVRClientVdieoView.h"
#include "video/ui/KVRClientVideoBackView.h"
#include "video/ui/KVRImageViewer.h"
#include "video/ui/KVRPopupVideoController.h"
#include "video/ui/KVRRemoteDrviceInfoController.h"

namespace {
class AnsweringAlerts : public KVRAlerts {
public:
    int answer = 0;
    std::vector<std::string> asked;
    int showAlert(const std::string& message, const std::vector<std::string>&, int) override {
        asked.push_back(message);
        return answer;
    }
    std::optional<std::string> openFile(const std::vector<std::string>&) override { return std::nullopt; }
};

// The test pattern, remembering the size of each start.
class CountingCamera : public KVRTestPatternCamera {
public:
    std::vector<std::pair<int, int>> starts;
    bool start(int index, int width, int height, FrameCallback cb) override {
        starts.emplace_back(width, height);
        return KVRTestPatternCamera::start(index, width, height, std::move(cb));
    }
};

// A room owned by "lect" with the wall panel of `me`, its dispatcher sending through a fake control.
struct MenuRig {
    kvrtest::Room room;
    std::shared_ptr<KVRManualRunLoop> loop = std::make_shared<KVRManualRunLoop>();
    std::shared_ptr<kvrtest::FakeControl> control = std::make_shared<kvrtest::FakeControl>();
    std::shared_ptr<KVRConferenceEventHandler> dispatcher;
    std::shared_ptr<AnsweringAlerts> alerts = std::make_shared<AnsweringAlerts>();
    KVRTempDir soundConfig;
    std::shared_ptr<KVRSoundCardDevice> soundCard =
        std::make_shared<KVRSoundCardDevice>(std::make_shared<KVRSyntheticAudioBackend>(), soundConfig.str());
    KVRTempDir cameraDir;
    std::shared_ptr<CountingCamera> cameraBackend = std::make_shared<CountingCamera>();
    std::shared_ptr<KVRCameraDevice> camera = std::make_shared<KVRCameraDevice>(
        cameraBackend->devices(), (cameraDir.path() / KVRCameraDevice::kConfigFileName).string());
    std::shared_ptr<KVRCameraInterface> cameraInterface;
    std::unique_ptr<KVRClientVideoBackView> panel;

    explicit MenuRig(const std::string& me, bool withCamera = false)
        : room((KVRStrings::loadFile(KVR_STRINGS_FILE), kvrtest::useConfig(" /UID:" + me + " /ALS:Me /NTP:1 /MST:1"),
                "lect"),
               13) {
        room.state->setClassScreenType(13);
        dispatcher = std::make_shared<KVRConferenceEventHandler>(loop, control, room.roomState(), nullptr);
        for (const auto& [id, type] : std::vector<std::pair<std::string, std::string>>{
                 {"lect", "100"}, {"s1", "0"}, {"s2", "0"}, {"mon", "101"}})
            room.users->addUser(kvrtest::userRecord(id, type, id));
        KVRRoomObjects objects;
        objects.room = room.roomState();
        objects.dispatcher = dispatcher;
        auto host = std::make_unique<KVRConferenceVideoWallHost>(*dispatcher);
        KVRVideoTileDevices tiles;
        if (withCamera) tiles.camera = cameraInterface = std::make_shared<KVRCameraInterface>(cameraBackend, camera);
        auto wall = std::make_shared<KVRVideoWall>(objects.room, std::move(tiles), host.get());
        panel = std::make_unique<KVRClientVideoBackView>(objects, std::move(wall), std::move(host),
                                                         KVRVideoWallPanelServices{alerts, soundCard, camera});
        panel->resize(1024, 768);
        panel->changedScreenType();  // a hidden widget gets its resize event only when shown
        panel->startConference();
    }
    ~MenuRig() {
        panel.reset();
        dispatcher->stopConference();
    }

    // Tag → (title, enabled) of the shown menu.
    std::map<int, std::pair<QString, bool>> entries(const std::string& userID) {
        std::map<int, std::pair<QString, bool>> out;
        auto menu = panel->makeUserMenu(userID);
        if (!menu) return out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) out[a->data().toInt()] = {a->text(), a->isEnabled()};
        return out;
    }
    void trigger(const std::string& userID, int tag) {
        auto menu = panel->makeUserMenu(userID);
        ASSERT_TRUE(menu);
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->data().toInt() == tag) return a->trigger();
        FAIL() << "no entry " << tag;
    }
};

QString text(const char* key) { return QString::fromStdString(KVRStrings::text(key)); }
}  // namespace

TEST(KVRVideoWallMenu, OwnerSeesEveryRemoteEntryAndActsOnThem) {
    MenuRig rig("lect");
    auto remote = rig.entries("s1");
    ASSERT_EQ(remote.size(), 7u);
    EXPECT_FALSE(remote[0].second) << "sending a file is never offered";
    for (int tag = 1; tag <= 6; ++tag) EXPECT_TRUE(remote[tag].second) << tag;
    EXPECT_EQ(remote[1].first, text("IDS_MESSAGE_SEND"));
    EXPECT_EQ(remote[2].first, text("IDS_CONF_CHAIR_GRANT"));
    EXPECT_TRUE(rig.entries("mon").empty()) << "monitors get no menu";
    EXPECT_TRUE(rig.entries("nobody").empty());

    // The chair goes to the student with the room state, then its entry takes the chair back.
    rig.trigger("s1", 2);
    EXPECT_TRUE(rig.room.state->isClassAdmin("s1"));
    EXPECT_EQ(rig.control->count("conf"), 1u);
    EXPECT_EQ(rig.entries("s1")[2].first, text("IDS_CONF_CHAIR_CANCEL"));
    rig.trigger("s1", 2);
    EXPECT_TRUE(rig.room.state->isClassAdmin("lect"));

    // Kick-out asks with the user's name; "No" sends nothing, "Yes" sends the command.
    rig.alerts->answer = 1;
    rig.trigger("s2", 6);
    ASSERT_EQ(rig.alerts->asked.size(), 1u);
    EXPECT_NE(rig.alerts->asked[0].find("s2"), std::string::npos);
    EXPECT_EQ(rig.control->count("clientEx"), 0u);
    rig.alerts->answer = 0;
    rig.trigger("s2", 6);
    ASSERT_EQ(rig.control->count("clientEx"), 1u);
    EXPECT_EQ(rig.control->sent.back().target, "s2");
    EXPECT_EQ(rig.control->sent.back().cmd, KVRClientCommandCode::Kickout);

    // The local menu: camera, status, pause, close-up, pop-up, device check; the check is cleared.
    auto local = rig.entries("lect");
    ASSERT_EQ(local.size(), 6u);
    EXPECT_EQ(local[0].first, text("IDS_CAMERA_SET"));
    EXPECT_TRUE(local[3].second) << "the owner may close up";
    rig.soundCard->setNotShowDeviceSetting(true);
    rig.trigger("lect", 5);
    EXPECT_FALSE(rig.soundCard->isNotShowDeviceSetting());
}

TEST(KVRVideoWallMenu, StudentMayOnlyAskTheOwnerForTheChair) {
    MenuRig rig("s1");
    auto onOwner = rig.entries("lect");
    auto onPeer = rig.entries("s2");
    EXPECT_EQ(onOwner[2].first, text("IDS_RQST_CONF_CHAIR"));
    EXPECT_TRUE(onOwner[2].second);
    EXPECT_FALSE(onPeer[2].second) << "only on the owner's tile";
    for (int tag : {3, 5, 6}) EXPECT_FALSE(onOwner[tag].second) << tag << " needs control or ownership";
    EXPECT_TRUE(onOwner[1].second);
    EXPECT_TRUE(onOwner[4].second);
    EXPECT_FALSE(rig.entries("s1")[3].second) << "no close-up of oneself without control";

    rig.trigger("lect", 2);
    ASSERT_EQ(rig.control->count("clientEx"), 1u);
    EXPECT_EQ(rig.control->sent.back().target, "lect");
    EXPECT_EQ(rig.control->sent.back().cmd, KVRClientCommandCode::ChairRequest);
    // A disabled entry triggered anyway (a stale menu) sends nothing.
    rig.trigger("lect", 6);
    rig.trigger("s2", 2);
    EXPECT_EQ(rig.control->count("clientEx"), 1u);
}

TEST(KVRVideoWallMenu, CloseUpAndPopupShowTheUsersPictureAndEnd) {
    MenuRig rig("lect");
    // The room view's close-up, toggled through the dispatcher as in the room.
    KVRClientEnlargeVideoView closeUp(rig.dispatcher);
    rig.dispatcher->setDelegateLearningMainView(&closeUp);
    KVRVideoWall& wall = rig.panel->wall();
    const int index = wall.clientVideoView("s1");
    ASSERT_EQ(index, 1);
    const auto video = kvrtest::encodedPattern(12, 320, 240);
    for (const auto& p : video) wall.receivedVideoPayload("s1", p);
    ASSERT_TRUE(kvrtest::eventually([&] { return wall.tile(index).stats().handled == video.size(); }));
    rig.panel->refresh();

    rig.room.state->setConfMode(0x12);
    rig.trigger("s1", 3);
    EXPECT_EQ(rig.room.state->getConfMode(), 0x22) << "0x20 set, 0x10 cleared";
    EXPECT_EQ(rig.room.state->getEnlargeVideoID(), "s1");
    EXPECT_EQ(rig.control->count("conf"), 1u) << "the room is told";
    EXPECT_TRUE(closeUp.isRunning("s1"));
    EXPECT_EQ(closeUp.viewer()->image().width(), 320) << "the held picture shows at once";
    rig.trigger("s1", 3);
    EXPECT_EQ(rig.room.state->getConfMode(), 0x02);
    EXPECT_FALSE(closeUp.isRunning(""));
    EXPECT_TRUE(closeUp.viewer()->image().isNull());

    // The user leaving ends the close-up and clears the room's bit; the pop-up goes with the tile.
    rig.trigger("s1", 3);
    rig.trigger("s1", 4);
    KVRPopupVideoController* popup = rig.panel->popup(index);
    ASSERT_TRUE(popup && popup->isRunning());
    EXPECT_EQ(popup->windowTitle(), "s1");
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(popup->viewer()->image().width(), 320);
    rig.panel->removeAtUser("s1");
    EXPECT_FALSE(closeUp.isRunning(""));
    EXPECT_EQ(rig.room.state->getConfMode() & 0x20, 0);
    EXPECT_EQ(rig.room.state->getEnlargeVideoID(), "");
    EXPECT_FALSE(popup->isRunning());
    rig.dispatcher->setDelegateLearningMainView(nullptr);
}

TEST(KVRVideoWallMenu, PopupTogglesFromTheMenuAndEscapeOrLeavingFullScreenStopsIt) {
    MenuRig rig("lect");
    const int index = rig.panel->wall().clientVideoView("s2");
    rig.trigger("s2", 4);
    KVRPopupVideoController* popup = rig.panel->popup(index);
    ASSERT_TRUE(popup->isRunning());
    rig.trigger("s2", 4);
    EXPECT_FALSE(popup->isRunning()) << "the entry toggles a remote pop-up too";
    EXPECT_FALSE(popup->isVisible());

    rig.trigger("s2", 4);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isRunning());
    EXPECT_FALSE(popup->isVisible());

    rig.panel->toggleFullVideo("s2");
    EXPECT_TRUE(popup->isRunning());
    EXPECT_TRUE(popup->windowState() & Qt::WindowFullScreen);
    popup->setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(popup->isRunning()) << "leaving full screen stops it";

    // The local tile's entry is ticked while its pop-up runs.
    rig.trigger("lect", 4);
    auto menu = rig.panel->makeUserMenu("lect");
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->data().toInt() == 4) {
            EXPECT_TRUE(a->isChecked());
        }
}

// The dialog lists the test pattern's formats with the stored choice selected and stores what OK takes.
TEST(KVRCameraSetting, ShowsTheStoredChoiceAndOkStoresTheNewOne) {
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    KVRTempDir dir;
    const auto path = dir.path() / KVRCameraDevice::kConfigFileName;
    auto device = std::make_shared<KVRCameraDevice>(KVRTestPatternCamera().devices(), path.string());
    device->setInfo(0, 320, 240, 15);
    KVRCameraSettingController dialog(device);
    EXPECT_EQ(dialog.windowTitle().toStdString(), KVRStrings::text("IDS_CAMERA_SET"));
    EXPECT_EQ(dialog.cameraCombo()->count(), 1);
    EXPECT_EQ(dialog.resolutionCombo()->count(), 3);
    EXPECT_EQ(dialog.resolutionCombo()->currentText(), "320 x 240");
    EXPECT_EQ(dialog.frameCombo()->currentText(), "15 Frame");

    // Cancel stores nothing; OK without changes stores the same choice.
    dialog.resolutionCombo()->setCurrentIndex(2);
    dialog.cancelButton()->click();
    EXPECT_TRUE(dialog.wasCancelled());
    EXPECT_EQ(device->camWidth(), 320);
    dialog.initDevice();
    dialog.okButton()->click();
    EXPECT_EQ(kvrtest::readFile(path), "0|320|240|15|");

    dialog.resolutionCombo()->setCurrentIndex(2);
    dialog.frameCombo()->setCurrentIndex(29);
    dialog.okButton()->click();
    EXPECT_EQ(kvrtest::readFile(path), "0|640|480|30|");
    EXPECT_EQ(device->camFPS(), 30);

    // No stored camera (index −1) shows the first, the one capture uses; a rate outside 1..30 shows 5.
    device->setInfo(-1, 160, 120, 99);
    dialog.initDevice();
    EXPECT_EQ(dialog.cameraCombo()->currentIndex(), 0);
    EXPECT_EQ(dialog.frameCombo()->currentText(), "5 Frame");
}

// From the local tile's menu: the dialog runs modally, and OK restarts the camera at the new size.
TEST(KVRCameraSetting, LocalMenuEntryRestartsTheCameraUnlessCancelled) {
    MenuRig rig("lect", true);
    ASSERT_EQ(rig.cameraBackend->starts.size(), 1u) << "the local tile's camera";
    EXPECT_EQ(rig.cameraBackend->starts.back(), std::make_pair(160, 120));
    auto answer = [](bool ok) {
        QTimer::singleShot(0, [ok] {
            auto* dialog = qobject_cast<KVRCameraSettingController*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            if (!ok) return dialog->cancelButton()->click();
            dialog->resolutionCombo()->setCurrentIndex(1);
            dialog->okButton()->click();
        });
    };
    answer(false);
    rig.trigger("lect", 0);
    EXPECT_EQ(rig.cameraBackend->starts.size(), 1u) << "cancelled: no restart";
    answer(true);
    rig.trigger("lect", 0);
    ASSERT_EQ(rig.cameraBackend->starts.size(), 2u);
    EXPECT_EQ(rig.cameraBackend->starts.back(), std::make_pair(320, 240));
    EXPECT_EQ(rig.camera->camWidth(), 320);
}

// The owner opens the device control window from a student's menu: it asks, shows the answer of that
// student only, and sends the chosen changes; its controls come back after the reply or the time-out.
TEST(KVRRemoteDeviceControl, AsksShowsTheAnswerAndSendsChanges) {
    MenuRig rig("lect");
    rig.trigger("s1", 5);
    KVRRemoteDrviceInfoController* window = rig.panel->remoteDeviceController();
    ASSERT_TRUE(window);
    ASSERT_EQ(rig.control->count("clientEx"), 1u);
    EXPECT_EQ(rig.control->sent.back().target, "s1");
    EXPECT_EQ(rig.control->sent.back().cmd, KVRClientCommandCode::AskDeviceInfo);
    EXPECT_TRUE(window->isWaitingAck());
    EXPECT_FALSE(window->videoApplyButton()->isEnabled());
    EXPECT_TRUE(window->closeButton()->isEnabled());

    const std::string text =
        "V:2,1,0,31457920,15,  /VN:Cam A /VN:Cam B /VK:0 /VR:15728960,31457920, "
        "/W:2,2,0,1,127,0,255,1,  /WI:Mic /WI:Line In  /WO:Speaker /WO:Headset /R:0,0,0,1920,1080,";
    rig.panel->receivedDeviceInfo("s2", text);
    EXPECT_TRUE(window->isWaitingAck()) << "another user's answer is ignored";
    rig.panel->receivedDeviceInfo("s1", text);
    EXPECT_FALSE(window->isWaitingAck());
    EXPECT_TRUE(window->videoApplyButton()->isEnabled());
    EXPECT_EQ(window->cameraCombo()->count(), 2);
    EXPECT_EQ(window->resolutionCombo()->currentText(), "640 x 480 frame");
    EXPECT_EQ(window->frameCombo()->currentText(), "15 Frame");
    EXPECT_EQ(window->outputCombo()->currentText(), "Headset");
    EXPECT_EQ(window->micSlider()->value(), 127);
    EXPECT_TRUE(window->spkMuteButton()->isChecked());
    EXPECT_EQ(window->onOffButton()->text().toStdString(), KVRStrings::text("IDS_VIDEO_OFF"));

    window->ackTimer().setInterval(1);
    window->resolutionCombo()->setCurrentIndex(0);
    window->frameCombo()->setCurrentIndex(9);
    window->videoApplyButton()->click();
    EXPECT_EQ(rig.control->sent.back().cmd, KVRClientCommandCode::ChangeDevice);
    EXPECT_EQ(rig.control->sent.back().data, "/VC:0,15728960,10,");
    EXPECT_FALSE(window->videoApplyButton()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isWaitingAck(); }, 5000)) << "no reply: back after the time-out";
    EXPECT_TRUE(window->soundApplyButton()->isEnabled());

    window->soundApplyButton()->click();
    EXPECT_EQ(rig.control->sent.back().data, "/WC:127,0,255,1,");
    rig.panel->receivedDeviceChangeInfo("s1", text);
    EXPECT_FALSE(window->isWaitingAck()) << "a change report answers like the information";

    window->onOffButton()->click();
    EXPECT_EQ(rig.control->sent.back().data, "/VS:0,");
    EXPECT_EQ(window->onOffButton()->text().toStdString(), KVRStrings::text("IDS_VIDEO_ON"));

    // The second camera has no list of its own: the shown sizes stay, nothing wrong is offered.
    window->cameraCombo()->setCurrentIndex(1);
    window->showSelectedVideoDeviceRes();
    EXPECT_EQ(window->cameraResList().size(), 2u);
}

// A room view too narrow for the block: the tiles shrink together and the right column stays whole.
TEST(KVRVideoWallLayout, NarrowWallScalesItsTilesInsteadOfCuttingThem) {
    MenuRig rig("lect");
    rig.panel->resize(600, 605);
    rig.panel->changedScreenType();  // a hidden widget gets its resize event only when shown
    for (int i = 0; i < 13; ++i) {
        const QRect g = rig.panel->tileView(i)->geometry();
        EXPECT_TRUE(rig.panel->rect().contains(g)) << i;
        EXPECT_GT(g.width(), 100) << i;
    }
    EXPECT_GT(rig.panel->tileView(4)->geometry().right(), 560) << "the right column is still at the right";
}
