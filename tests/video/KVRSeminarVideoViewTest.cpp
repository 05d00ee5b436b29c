// The seminar layout's video offscreen, as the desktop composes it: the panel column's video shows the
// sub-room owner's decoded pattern with the owner's name, the wall beside it takes nothing, and the
// owner's voice level reaches the meter; the tile repaints only for a new picture or meter value,
// and holds its picture while our own camera's close-up shows the preview.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <optional>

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
#include "platform/synthetic/KVRTestPatternCode.h"
#include "relay/KVRRelayPacket.h"
#include "relay/KVRVideoPayloadSink.h"
#include "shell/KVRRoomLayout.h"
#include "shell/ui/KVRQuilloraMainView.h"
#include "shell/ui/KVRRoomPanels.h"
#include "shell/ui/KVRWindowManagerView.h"
#include "support/KVREncodedPattern.h"
#include "support/KVREventually.h"
#include "support/KVRTempDir.h"
#include "video/KVRVideoDataSender.h"
#include "video/ui/KVRClientVdieoView.h"
#include "video/ui/KVRClientVideoBackView.h"
#include "video/ui/KVRSeminarVideoView.h"

using kvrtest::eventually;

namespace {
// Mean distance per channel between the picture area and pattern frame `n` scaled into it.
double distanceToFrame(const QImage& grabbed, const QRect& area, uint32_t n) {
    const KVRCameraFrame f = KVRTestPatternCamera::render(n, 320, 240);
    QImage expected = grabbed.copy();
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, QImage(f.baseAddress(), f.width, f.height, f.bytesPerRow, QImage::Format_RGB888));
    painter.end();
    double sum = 0;
    int count = 0;
    for (int y = area.top() + 2; y < area.bottom() - 1; y += 3)
        for (int x = area.left() + 2; x < area.right() - 1; x += 3) {
            const QRgb p = grabbed.pixel(x, y), q = expected.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            ++count;
        }
    return count ? sum / (3.0 * count) : 1e9;
}
}  // namespace

TEST(KVRSeminarVideoView, ShowsTheOwnersVideoInThePanelColumnAndTheWallTakesNothing) {
    KVRStrings::loadFile(KVR_STRINGS_FILE);
    kvrtest::useConfig(" /UID:s1 /ALS:Student%201 /NTP:0 /MST:9");
    kvrtest::Room room("lect", 13);
    auto loop = std::make_shared<KVRManualRunLoop>();
    auto control = std::make_shared<kvrtest::FakeControl>();
    auto d = std::make_shared<KVRConferenceEventHandler>(loop, control, room.roomState(), nullptr);
    room.users->addUser(kvrtest::userRecord("lect", "100", "Lecturer"));
    room.users->addUser(kvrtest::userRecord("s1", "0", "Student 1"));

    KVRTempDir soundConfig;
    KVRClientPlatform devices;
    auto speaker = std::make_shared<KVRSyntheticAudioBackend>();
    devices.soundCard = std::make_shared<KVRSoundCardDevice>(speaker, soundConfig.str());
    KVRRoomPanels panels;
    panels.registerPanel(KVRRoomPanels::Role::VideoWall, [&devices](QWidget* parent, const KVRRoomObjects& r) {
        return KVRDesktopComposition::makeVideoWallPanel(devices, parent, r);
    });
    panels.registerPanel(KVRRoomPanels::Role::SeminarVideo, [&devices](QWidget* parent, const KVRRoomObjects& r) {
        return KVRDesktopComposition::makeSeminarVideoPanel(devices, parent, r);
    });
    KVRQuilloraMainViewParts parts;
    parts.room.room = room.roomState();
    parts.room.dispatcher = d;
    parts.runLoop = loop;
    parts.control = control;
    parts.soundCard = devices.soundCard;
    parts.panels = &panels;
    auto view = std::make_unique<KVRQuilloraMainView>(std::move(parts));
    view->resize(1024, 768);
    view->setControlPosition();  // a hidden widget gets no resize event
    auto* seminar = dynamic_cast<KVRSeminarVideoView*>(view->windowManagerView()->panel(KVRRoomLayout::SeminarVideo));
    ASSERT_NE(seminar, nullptr);
    auto* wall = dynamic_cast<KVRClientVideoBackView*>(view->clientVideoBackView());
    ASSERT_NE(wall, nullptr);
    ASSERT_TRUE(view->startConference());
    EXPECT_EQ(seminar->geometry().height(), 258);
    const KVRVideoTile& tile = seminar->video().tile();
    ASSERT_TRUE(tile.isAlive());
    EXPECT_EQ(tile.userID(), "lect");
    EXPECT_EQ(wall->wall().clientVideoView("lect"), -1) << "no wall in a seminar room";

    for (const auto& p : kvrtest::encodedPattern(12, 320, 240))
        d->receivedVideoData(*KVRRelayPacket::encode(KVRRelayCommand::kRelayedVideo, 0, 12, "lect", p), {});
    ASSERT_TRUE(eventually([&] {
        const auto s = tile.stats();
        return s.payloads > 0 && s.handled == s.payloads && s.pictures >= 6;
    }));
    EXPECT_TRUE(seminar->refresh());
    EXPECT_FALSE(seminar->refresh()) << "no new picture, no repaint";

    KVRClientVdieoView* tileView = seminar->tileView();
    const QImage grabbed = tileView->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const KVRRect& r = tileView->placement().picture;
    EXPECT_EQ(r.height, tileView->height() - 22) << "the seminar picture leaves only the strip";
    const QRect area(r.x, r.y, r.width, r.height);
    double best = 1e9;
    for (uint32_t n = 6; n <= 12; ++n) best = std::min(best, distanceToFrame(grabbed, area, n));
    EXPECT_LT(best, 12.0);
    const KVRRect& name = tileView->placement().name;
    int light = 0;
    for (int y = name.y; y < name.y + name.height; ++y)
        for (int x = name.x; x < name.x + name.width; ++x) light += qGray(grabbed.pixel(x, y)) > 160;
    EXPECT_GT(light, 10) << "the owner's name";

    // The owner's voice reaches the meter (and a playback stream); a repaint follows the new value.
    std::array<uint8_t, KVRAudioPayload::kCodedFrameBytes> coded{};
    d->receivedAudioData(
        *KVRRelayPacket::encode(KVRRelayCommand::kRelayedAudio, 0, 12, "lect", KVRAudioPayload::build(1, 55, coded)),
        {});
    EXPECT_EQ(tile.meter(), 5);
    EXPECT_EQ(speaker->openOutputCount(), 1u);
    EXPECT_TRUE(seminar->refresh());

    view->stopConference();
    EXPECT_FALSE(tile.isAlive());
    EXPECT_EQ(speaker->openOutputCount(), 0u);
    view.reset();
    d->stopConference();
}

// While our own camera's close-up runs, the close-up shows every preview and the seminar tile holds the
// picture it had; a close-up of anyone else leaves the tile live, and the end of the close-up resumes it.
TEST(KVRSeminarVideoView, OwnCloseUpHoldsTheTilesPreviewAndFeedsTheCloseUp) {
    kvrtest::useConfig(" /UID:me /ALS:Me /NTP:0 /MST:9");
    kvrtest::Room room("me", 13);
    KVRRoomObjects objects;
    objects.room = room.roomState();
    auto video = std::make_shared<KVRSeminarVideo>(room.roomState(), KVRSeminarVideoDevices{});
    KVRSeminarVideoView view(objects, video);
    view.resize(240, 258);
    view.startConference();
    KVRVideoTile& tile = video->tile();
    ASSERT_TRUE(tile.isLocal());

    auto preview = [&](uint32_t n) { tile.onVideoFrame(KVRTestPatternCamera::render(n, 320, 240)); };
    // The frame number the tile paints now, read from a fresh paint of its picture area.
    auto painted = [&]() -> std::optional<uint32_t> {
        const QImage grabbed = view.tileView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const KVRRect& r = view.tileView()->placement().picture;
        const QImage area = grabbed.copy(r.x, r.y, r.width, r.height);
        return kvr::pattern::readCode(reinterpret_cast<const uint32_t*>(area.constBits()), area.width(), area.height(),
                                      int(area.bytesPerLine() / 4));
    };
    struct CloseUp : KVREnlargeVideoViewDelegate {
        std::vector<uint32_t> shown;
        void showImage(const KVRVideoImage& p) override {
            if (auto n = kvr::pattern::readCode(p.data, p.width, p.height, p.bytesPerRow)) shown.push_back(*n);
        }
    } closeUp;

    preview(3);
    EXPECT_TRUE(view.refresh());
    EXPECT_EQ(painted(), 3u);

    // Someone else's close-up: nothing pauses.
    view.setDelegateEnlargeVideoView("lect", &closeUp);
    EXPECT_FALSE(view.isPreviewPaused());
    preview(4);
    EXPECT_TRUE(view.refresh());
    EXPECT_EQ(painted(), 4u);
    EXPECT_TRUE(closeUp.shown.empty()) << "not this user's close-up";

    view.setDelegateEnlargeVideoView("me", &closeUp);
    EXPECT_TRUE(view.isPreviewPaused());
    EXPECT_EQ(closeUp.shown, (std::vector<uint32_t>{4}));
    for (uint32_t n = 5; n <= 7; ++n) {
        preview(n);
        EXPECT_FALSE(view.refresh()) << "a held picture is not repainted";
    }
    EXPECT_EQ(closeUp.shown, (std::vector<uint32_t>{4, 5, 6, 7}));
    EXPECT_EQ(painted(), 4u) << "any repaint still shows the held picture";
    EXPECT_TRUE(view.tileView()->isPicturePaused());

    // The close-up ends: the tile is live again.
    view.setDelegateEnlargeVideoView("me", nullptr);
    EXPECT_FALSE(view.isPreviewPaused());
    EXPECT_EQ(painted(), 7u);
    preview(8);
    EXPECT_TRUE(view.refresh());
    EXPECT_EQ(painted(), 8u);
    EXPECT_EQ(closeUp.shown.size(), 4u);

    // Stopping the conference during a close-up leaves nothing held for the next one.
    view.setDelegateEnlargeVideoView("me", &closeUp);
    view.stopConference();
    EXPECT_FALSE(view.tileView()->isPicturePaused());
}
