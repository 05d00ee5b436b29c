/*
 * Shows the seminar video's single tile and mirrors its picture to a full-screen pop-up and a
 * close-up view. A 33 ms timer polls the tile, and each new picture is first copied to whichever
 * mirrors are active. The tile widget repaints only for a new unpaused picture or a changed meter.
 * While the close-up shows the local camera's own tile, the tile widget is paused on its last
 * picture. The seminar video is the dispatcher's remote video and audio sink from construction
 * until destruction.
 */
#include "video/ui/KVRSeminarVideoView.h"

#include <QImage>

#include "conference/KVRConferenceEventHandler.h"
#include "video/KVRScreenVideoResource.h"
#include "video/ui/KVRCameraSettingController.h"
#include "video/ui/KVRClientVdieoView.h"
#include "video/ui/KVRPopupVideoController.h"

KVRSeminarVideoView::KVRSeminarVideoView(const KVRRoomObjects& room, std::shared_ptr<KVRSeminarVideo> video,
                                         std::shared_ptr<KVRCameraDevice> camera, QWidget* parent)
    : QWidget(parent), room_(room), video_(std::move(video)), camera_(std::move(camera)) {
    tileView_ = new KVRClientVdieoView(video_->tile(), this);
    tileView_->setObjectName(QStringLiteral("seminarTile"));
    // The seminar video's menu is the window manager's; the dispatcher routes it there in a seminar room.
    connect(tileView_, &KVRClientVdieoView::userMenuRequested, this, [this](const QPoint& windowPos) {
        if (room_.dispatcher)
            room_.dispatcher->showUserMenu(video_->tile().userID(),
                                           KVRPoint{double(windowPos.x()), double(windowPos.y())});
    });
    if (auto d = room_.dispatcher) {
        d->setRemoteVideoSink(video_);
        d->setRemoteAudioSink(video_);
    }
    refreshTimer_.setInterval(kRefreshMilliseconds);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { refresh(); });
    layoutTile();
}

KVRSeminarVideoView::~KVRSeminarVideoView() {
    refreshTimer_.stop();
    // Undoes the constructor's sink registration before the video is stopped.
    if (auto d = room_.dispatcher) {
        d->setRemoteVideoSink(nullptr);
        d->setRemoteAudioSink(nullptr);
    }
    video_->stop();
}

void KVRSeminarVideoView::startConference() {
    video_->start();
    updatePreviewPause();
    refreshTimer_.start();
    tileView_->update();
}

void KVRSeminarVideoView::stopConference() {
    refreshTimer_.stop();
    if (popup_) popup_->stop();
    video_->stop();
    updatePreviewPause();
    tileView_->update();
}

void KVRSeminarVideoView::allocVideoOwner() {
    // The owner's user id is compared before and after: a running pop-up showing someone else is
    // stopped, and the tile repaints only when the owner actually changed.
    const std::string before = video_->tile().userID();
    video_->allocVideoOwner();
    if (popup_ && popup_->isRunning() && popup_->userID() != video_->tile().userID()) popup_->stop();
    updatePreviewPause();
    if (before != video_->tile().userID()) tileView_->update();
}

void KVRSeminarVideoView::changedAudioPermission() { video_->changedAudioPermission(); }

void KVRSeminarVideoView::cameraSetting() {
    if (!camera_) return;
    KVRCameraSettingController dialog(camera_, this);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.start()) video_->restartCamera();
}

void KVRSeminarVideoView::toggleFullVideo() {
    const KVRVideoTile& tile = video_->tile();
    if (!tile.isAlive()) return;
    if (!popup_) {
        // Made on first use and parented to this view; later toggles reuse it.
        popup_ = new KVRPopupVideoController(this);
        popup_->setObjectName(QStringLiteral("seminarPopup"));
    }
    if (popup_->isRunning()) {
        popup_->stop();
        return;
    }
    popup_->startFullScreen(tile.userID(), tile.alias());
    // Fed at once so the pop-up shows the current picture before the next new frame arrives.
    feedMirrors();
}

void KVRSeminarVideoView::enlargeVideo() {
    const KVRVideoTile& tile = video_->tile();
    if (!tile.isAlive() || !room_.dispatcher) return;
    // Toggles the close-up of the owner; the close-up attaches itself through the dispatcher.
    room_.dispatcher->enlargeVideo(tile.userID(), tile.alias());
}

void KVRSeminarVideoView::setDelegateEnlargeVideoView(const std::string& userID, KVREnlargeVideoViewDelegate* view) {
    // A null view clears the user id, which ends the preview pause and the close-up feed.
    enlargeUserID_ = view ? userID : std::string();
    enlargeView_ = view;
    updatePreviewPause();
    if (view) feedMirrors();
}

bool KVRSeminarVideoView::refresh() {
    KVRVideoTile& tile = video_->tile();
    const bool fresh = tile.takeNewPicture();
    // Mirrors get every new picture, even while the tile itself is paused; a dead tile counts as
    // meter 0. Example: paused tile, new picture, painted meter 5, meter still 5 → no repaint,
    // false; meter 6 → repaint, true.
    if (fresh) feedMirrors();
    const int meter = tile.isAlive() ? tile.meter() : 0;
    // A paused tile's picture does not change: only its meter asks for a repaint.
    const bool newPicture = fresh && !tileView_->isPicturePaused();
    if (!newPicture && tileView_->paintedMeter() == meter) return false;
    tileView_->update();
    return true;
}

bool KVRSeminarVideoView::isPreviewPaused() const {
    const KVRVideoTile& tile = video_->tile();
    // Example: the local camera's tile for user "u1" while the close-up shows "u1" → paused; a
    // remote tile or a close-up of someone else → not paused.
    return enlargeView_ && tile.isAlive() && tile.isLocal() && !enlargeUserID_.empty() &&
           tile.userID() == enlargeUserID_;
}

void KVRSeminarVideoView::updatePreviewPause() { tileView_->setPicturePaused(isPreviewPaused()); }

void KVRSeminarVideoView::resizeEvent(QResizeEvent*) { layoutTile(); }

void KVRSeminarVideoView::layoutTile() {
    const KVRSize size{width(), height()};
    KVRTilePlacement p;
    p.frame = {0, 0, size.width, size.height};
    p.visible = true;
    p.picture = KVRScreenVideoResource::getVideoViewRect(size, true);
    p.name = KVRScreenVideoResource::nameRect(size, true);
    p.meter = KVRScreenVideoResource::meterRect(size, true);
    tileView_->setGeometry(0, 0, size.width, size.height);
    tileView_->setPlacement(p);
}

void KVRSeminarVideoView::feedMirrors() {
    const KVRVideoTile& tile = video_->tile();
    const bool toPopup = popup_ && popup_->isRunning();
    const bool toCloseUp = enlargeView_ && !enlargeUserID_.empty() && tile.userID() == enlargeUserID_;
    if (!toPopup && !toCloseUp) return;
    QImage copy;
    // The pixels are copied inside the callback as rows of width*4 bytes (640 wide → 2560), so the
    // image no longer refers to the tile's buffer afterwards.
    tile.readPicture([&](const KVRTilePicture& pic) {
        if (pic.isNull()) return;
        copy = QImage(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.width, pic.height, pic.width * 4,
                      QImage::Format_RGB32)
                   .copy();
    });
    if (copy.isNull()) return;
    if (toPopup) popup_->showImage(copy);
    if (toCloseUp) {
        // QImage pads RGB888 rows to four bytes, so bytesPerLine is passed: 641 wide → 1923 bytes
        // of pixels, 1924 per row. The KVRVideoImage points into rgb, which lives only until this
        // function returns.
        const QImage rgb = copy.convertToFormat(QImage::Format_RGB888);
        enlargeView_->showImage(
            KVRVideoImage{rgb.constBits(), rgb.width(), rgb.height(), static_cast<int>(rgb.bytesPerLine())});
    }
}
