// The video wall's widgets offscreen: a tile fed the encoded test pattern paints that pattern scaled
// into its picture area with the user's name in its strip, at the largest and the smallest tiles, and
// the refresh timer repaints only tiles with a new picture.
#include <gtest/gtest.h>

#include "shell/ui/KVRImages.h"

#include <QImage>
#include <QPainter>
#include <map>

#include "app/KVRStrings.h"
#include "app/ui/KVRDesktopComposition.h"
#include "audio/KVRAudioPayload.h"
#include "audio/KVRSoundCardDevice.h"
#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRConferenceTestSupport.h"
#include "conference/KVRDispatchTestSupport.h"
#include "platform/synthetic/KVRManualRunLoop.h"
#include "platform/synthetic/KVRSyntheticAudioBackend.h"
#include "platform/synthetic/KVRTestPatternCamera.h"
#include "relay/KVRRelayPacket.h"
#include "relay/KVRVideoPayloadSink.h"
#include "shell/ui/KVRQuilloraMainView.h"
#include "shell/ui/KVRRoomPanels.h"
#include "support/KVREncodedPattern.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"
#include "video/KVRScreenVideoResource.h"
#include "video/KVRVideoDataSender.h"
#include "video/KVRVideoPayload.h"
#include "video/KVRVideoWall.h"
#include "video/ui/KVRClientExVdieoView.h"
#include "video/ui/KVRClientVdieoView.h"
#include "video/ui/KVRClientVideoBackView.h"
#include "video/ui/KVRExternVideoController.h"
#include "video/ui/KVRExternVideoView.h"

using kvrtest::eventually;

namespace {
using Payloads = kvrtest::VideoPayloads;

using kvrtest::encodedPattern;

QImage toImage(const KVRCameraFrame& f) {
    return QImage(f.baseAddress(), f.width, f.height, f.bytesPerRow, QImage::Format_RGB888).copy();
}

// Mean distance per channel inside `area` of two images, on a grid of sample points.
double sampledDistance(const QImage& a, const QImage& b, const QRect& area) {
    double sum = 0;
    int count = 0;
    for (int y = area.top() + 2; y < area.bottom() - 1; y += 3)
        for (int x = area.left() + 2; x < area.right() - 1; x += 3) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            ++count;
        }
    return count ? sum / (3.0 * count) : 1e9;
}

// What the tile's picture area should hold for pattern frame `n`: the frame scaled into it.
QImage expectedTile(const QImage& grabbed, const QRect& picture, uint32_t n) {
    QImage out = grabbed.copy();
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(picture, toImage(KVRTestPatternCamera::render(n, 320, 240)));
    return out;
}

struct PanelRig {
    kvrtest::Room room;
    std::unique_ptr<KVRClientVideoBackView> panel;

    explicit PanelRig(int64_t screenType) : room((kvrtest::useConfig(" /UID:me /ALS:Me /NTP:0"), "own")) {
        room.state->setClassScreenType(screenType);
        KVRRoomObjects objects;
        objects.room = room.roomState();
        auto wall = std::make_shared<KVRVideoWall>(objects.room, KVRVideoTileDevices{}, nullptr);
        panel = std::make_unique<KVRClientVideoBackView>(objects, std::move(wall), nullptr);
        panel->resize(1024, 768);
        panel->changedScreenType();  // a hidden widget gets its resize event only when shown
    }
};
}  // namespace

TEST(KVRClientVideoView, TileShowsThePatternScaledWithTheNameAndRefreshesOnlyNewPictures) {
    const Payloads video = encodedPattern(12, 320, 240);
    for (int64_t type : {2, 49}) {
        SCOPED_TRACE("screen type " + std::to_string(type));
        PanelRig rig(type);
        rig.room.users->addUserEx(kvrtest::userRecord("u1", "0", "Student One"));
        rig.panel->addUser("u1");
        const int index = rig.panel->wall().clientVideoView("u1");
        ASSERT_EQ(index, 1);
        KVRClientVdieoView* view = rig.panel->tileView(index);
        ASSERT_TRUE(view->isVisibleTo(rig.panel.get()));
        const KVRTilePlacement placement = view->placement();
        ASSERT_GT(placement.picture.width, 0);

        EXPECT_EQ(rig.panel->refresh(), 0) << "nothing new yet";
        const KVRVideoTile& tile = rig.panel->wall().tile(index);
        for (const auto& p : video) rig.panel->wall().receivedVideoPayload("u1", p);
        ASSERT_TRUE(eventually([&] { return tile.stats().handled == video.size(); }));
        EXPECT_EQ(rig.panel->refresh(), 1) << "exactly the fed tile";
        EXPECT_EQ(rig.panel->refresh(), 0) << "no new picture, no repaint";

        const QImage grabbed = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect picture(placement.picture.x, placement.picture.y, placement.picture.width,
                            placement.picture.height);
        // The tile shows one of the last few pictures fed, and no other.
        double best = 1e9;
        uint32_t shown = 0;
        for (uint32_t n = 1; n <= 12; ++n) {
            const double d = sampledDistance(grabbed, expectedTile(grabbed, picture, n), picture);
            if (d < best) best = d, shown = n;
        }
        EXPECT_LT(best, 12.0) << "frame " << shown;
        EXPECT_GE(shown, 8u);
        // (Filled: a fresh image's memory may still hold one of the pictures just compared.)
        QImage black(grabbed.size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        const double blank = sampledDistance(grabbed, black, picture);
        EXPECT_GT(blank, 3 * best) << "the picture area is not empty";

        // The name strip carries light text on its dark ground.
        const QRect name(placement.name.x, placement.name.y, placement.name.width, placement.name.height);
        int light = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int x = name.left(); x <= name.right(); ++x) light += qGray(grabbed.pixel(x, y)) > 160;
        EXPECT_GT(light, 10) << "the user's name";

        // The owner's tile, still free, shows the empty seat's picture, not a video frame.
        KVRClientVdieoView* free = rig.panel->tileView(0);
        const QImage empty = free->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const KVRRect& area = free->placement().picture;
        const QImage seat = KVRImages::pixmap(QStringLiteral("video_240x160"), QSize(area.width, area.height), 1.0)
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        const QPoint centre(area.width / 2, area.height * 2 / 5);
        EXPECT_NEAR(qGray(empty.pixel(area.x + centre.x(), area.y + centre.y())), qGray(seat.pixel(centre)), 8);
        EXPECT_GT(qGray(seat.pixel(centre)), 60) << "the seat's figure, not black";
    }
}

TEST(KVRClientVideoView, LeavingUserFreesTheTileAndHiddenTilesFollowTheScreenType) {
    PanelRig rig(4);
    for (const char* id : {"u1", "u2", "u3", "u4", "u5"}) {
        rig.room.users->addUserEx(kvrtest::userRecord(id, "0", id));
        rig.panel->addUser(id);
    }
    EXPECT_EQ(rig.panel->wall().clientVideoView("u5"), 5);
    EXPECT_FALSE(rig.panel->tileView(5)->isVisibleTo(rig.panel.get())) << "type 4 shows tiles 0..3";
    rig.room.state->setClassScreenType(13);
    rig.panel->changedScreenType();
    EXPECT_TRUE(rig.panel->tileView(5)->isVisibleTo(rig.panel.get()));
    rig.panel->removeAtUser("u2");
    EXPECT_EQ(rig.panel->wall().clientVideoView("u2"), -1);
    EXPECT_EQ(rig.panel->wall().clientVideoView("u3"), 3) << "no compaction";
}

// The meter shows the voice level byte (0..100) as 0..10 lit cells, and a changed level alone repaints.
TEST(KVRClientVideoView, MeterShowsTheLevelInTenthsAndRepaintsWhenItChanges) {
    PanelRig rig(8);
    rig.room.users->addUserEx(kvrtest::userRecord("u1", "0", "One"));
    rig.panel->addUser("u1");
    KVRClientVdieoView* view = rig.panel->tileView(1);
    const KVRRect meter = view->placement().meter;
    ASSERT_GT(meter.width, 0);
    // Lit cells, read from the grab: a cell is lit where its middle pixel is brighter than the unlit grey.
    auto litCells = [&] {
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int cellStep = (meter.width + 1) / KVRScreenVideoResource::kMeterRange;
        int lit = 0;
        for (int i = 0; i < KVRScreenVideoResource::kMeterRange; ++i)
            lit += qGray(image.pixel(meter.x + i * cellStep, meter.y + meter.height / 2)) > 110;
        return lit;
    };
    EXPECT_EQ(rig.panel->refresh(), 0);
    EXPECT_EQ(litCells(), 0);

    std::array<uint8_t, KVRAudioPayload::kCodedFrameBytes> coded{};
    for (const auto& [level, cells] : std::vector<std::pair<uint8_t, int>>{{73, 7}, {100, 10}, {9, 0}, {250, 10}}) {
        SCOPED_TRACE("level " + std::to_string(level));
        rig.panel->wall().receivedAudioPayload("u1", KVRAudioPayload::build(1, level, coded));
        EXPECT_EQ(rig.panel->refresh(), 1) << "the changed meter alone repaints the tile";
        EXPECT_EQ(litCells(), cells);
        EXPECT_EQ(rig.panel->refresh(), 0);
    }
}

// The desktop's wall panel in a room view: the conference start gives the local user and everyone in the
// room a tile, video through the dispatcher reaches its tile, users come and go through the room view.
TEST(KVRClientVideoView, DesktopWallPanelFollowsTheRoomViewAndTheDispatchersVideo) {
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    kvrtest::useConfig(" /UID:lect /NTP:1 /MST:1");
    kvrtest::Room room("lect", 13);
    room.state->setClassScreenType(13);
    auto loop = std::make_shared<KVRManualRunLoop>();
    auto control = std::make_shared<kvrtest::FakeControl>();
    auto d = std::make_shared<KVRConferenceEventHandler>(loop, control, room.roomState(), nullptr);
    room.users->addUser(kvrtest::userRecord("lect", "100", "Lecturer"));
    room.users->addUser(kvrtest::userRecord("s1", "0", "Student 1"));
    room.users->addUser(kvrtest::userRecord("mon", "101", "Monitor"));

    KVRTempDir soundConfig;
    KVRClientPlatform devices;
    devices.soundCard =
        std::make_shared<KVRSoundCardDevice>(std::make_shared<KVRSyntheticAudioBackend>(), soundConfig.str());
    KVRRoomPanels panels;
    panels.registerPanel(KVRRoomPanels::Role::VideoWall, [&devices](QWidget* parent, const KVRRoomObjects& r) {
        return KVRDesktopComposition::makeVideoWallPanel(devices, parent, r);
    });
    KVRQuilloraMainViewParts parts;
    parts.room.room = room.roomState();
    parts.room.dispatcher = d;
    parts.runLoop = loop;
    parts.control = control;
    parts.soundCard = devices.soundCard;
    parts.panels = &panels;
    auto view = std::make_unique<KVRQuilloraMainView>(std::move(parts));
    auto* panel = dynamic_cast<KVRClientVideoBackView*>(view->clientVideoBackView());
    ASSERT_NE(panel, nullptr);
    view->resize(1024, 768);
    ASSERT_TRUE(view->startConference());
    KVRVideoWall& wall = panel->wall();
    EXPECT_EQ(wall.clientVideoView("lect"), 0) << "the owner's own tile";
    EXPECT_TRUE(wall.tile(0).isLocal());
    EXPECT_EQ(wall.clientVideoView("s1"), 1);
    EXPECT_EQ(wall.clientVideoView("mon"), -1);

    // Video arriving at the dispatcher is decoded in the student's tile.
    for (const auto& p : encodedPattern(12, 320, 240)) {
        auto datagram = KVRRelayPacket::encode(KVRRelayCommand::kRelayedVideo, 0, 12, "s1", p);
        ASSERT_TRUE(datagram);
        d->receivedVideoData(*datagram, {});
    }
    ASSERT_TRUE(eventually([&] { return wall.tile(1).picture().width == 320; }));

    room.users->addUser(kvrtest::userRecord("s2", "0", "Student 2"));
    view->addUser("s2");
    EXPECT_EQ(wall.clientVideoView("s2"), 2);
    EXPECT_EQ(wall.tile(2).alias(), "Student 2");
    view->removeAtUser("s1");
    EXPECT_EQ(wall.clientVideoView("s1"), -1);
    view->stopConference();
    EXPECT_FALSE(wall.tile(2).isAlive()) << "the conference's end stops the tiles";
    view.reset();
    d->stopConference();
}

// The separate video window mirrors the wall's tiles: the owner's and a student's pictures in their
// small tiles, a user leaving frees theirs; the board mode shows it and the wall's mode hides it.
TEST(KVRClientVideoView, SeparateVideoWindowMirrorsTheTilesOfItsUsers) {
    PanelRig rig(13);
    rig.room.users->addUserEx(kvrtest::userRecord("own", "100", "Owner"));
    rig.room.users->addUserEx(kvrtest::userRecord("u1", "0", "Student One"));
    ASSERT_TRUE(rig.panel->startConference());
    KVRExternVideoController* ex = rig.panel->externVideoController();
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->places().userAt({KVRExternVideoSlots::Place::Owner, 0}), "own");
    const auto u1 = ex->places().placeOf("u1");
    const auto me = ex->places().placeOf("me");
    ASSERT_TRUE(u1 && me);
    EXPECT_EQ(u1->kind, KVRExternVideoSlots::Place::List);

    rig.panel->showExrenVideoWindow(true);
    EXPECT_TRUE(ex->isVisible());
    EXPECT_EQ(ex->windowTitle(), QString::fromStdString(KVRStrings::text("IDS_VIDEO_VIEW")));
    EXPECT_TRUE(ex->windowFlags() & Qt::WindowStaysOnTopHint);
    for (const auto& p : encodedPattern(12, 320, 240)) rig.panel->wall().receivedVideoPayload("u1", p);
    const KVRVideoTile& tile = rig.panel->wall().tile(rig.panel->wall().clientVideoView("u1"));
    ASSERT_TRUE(eventually([&] { return tile.stats().pictures >= 6 && tile.stats().queued == 0; }));
    rig.panel->refresh();
    KVRClientExVdieoView* small = ex->view()->tileAt(*u1);
    EXPECT_EQ(small->tile(), &tile);
    const QImage grabbed = small->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const KVRRect r = KVRExternVideoSlots::pictureRect({small->width(), small->height()});
    const QRect area(r.x, r.y, r.width, r.height);
    double best = 1e9;
    for (uint32_t n = 6; n <= 12; ++n)
        best = std::min(best, sampledDistance(grabbed, expectedTile(grabbed, area, n), area));
    EXPECT_LT(best, 14.0) << "the small tile shows the student's picture";

    rig.panel->removeAtUser("u1");
    EXPECT_FALSE(ex->places().placeOf("u1"));
    EXPECT_EQ(small->tile(), nullptr);
    rig.panel->toggleExternVideoWindow();
    EXPECT_FALSE(ex->isVisible());
    rig.panel->stopConference();
    EXPECT_FALSE(ex->places().placeOf("own"));
}
