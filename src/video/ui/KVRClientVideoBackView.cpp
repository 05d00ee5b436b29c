#include "video/ui/KVRClientVideoBackView.h"

#include "conference/KVRConferenceEventHandler.h"
#include "conference/KVRConferenceUserList.h"
#include "video/ui/KVRClientVdieoView.h"

KVRClientVideoBackView::KVRClientVideoBackView(const KVRRoomObjects& room, std::shared_ptr<KVRVideoWall> wall,
                                               std::unique_ptr<KVRVideoWallHost> host, QWidget* parent)
    : KVRBasicView(parent), room_(room), host_(std::move(host)), wall_(std::move(wall)) {
    setBackground(Qt::black);
    for (int i = 0; i < KVRVideoWall::kTileCount; ++i) {
        auto* view = new KVRClientVdieoView(wall_->tile(i), this);
        view->setObjectName(QStringLiteral("clientVdieoView%1").arg(i));
        views_[static_cast<size_t>(i)] = view;
    }
    if (room_.dispatcher) room_.dispatcher->setDelegateClientVideoBackView(this);
    refreshTimer_.setInterval(kRefreshMilliseconds);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { refresh(); });
    changedScreenType();
}

KVRClientVideoBackView::~KVRClientVideoBackView() {
    refreshTimer_.stop();
    if (auto d = room_.dispatcher) {
        d->setDelegateClientVideoBackView(nullptr);
        d->setRemoteVideoSink(nullptr);
        d->setRemoteAudioSink(nullptr);
    }
    // Tiles stop while the views still exist and before the host goes.
    wall_->stopAll();
}

bool KVRClientVideoBackView::startConference() {
    wall_->startLocalVideo();
    wall_->startRemoteVideo();
    refreshTimer_.start();
    return true;
}

void KVRClientVideoBackView::stopConference() {
    refreshTimer_.stop();
    wall_->stopAll();
    for (auto* view : views_) view->update();
}

void KVRClientVideoBackView::addUser(const std::string& userID) {
    const auto alias = room_.room.users ? room_.room.users->getAlias(userID) : std::nullopt;
    const int before = wall_->clientVideoView(userID);
    wall_->addUser(userID, alias.value_or(userID));
    const int index = wall_->clientVideoView(userID);
    if (index >= 0 && index != before) tileView(index)->update();
}

void KVRClientVideoBackView::removeAtUser(const std::string& userID) {
    const int index = wall_->clientVideoView(userID);
    wall_->removeAtUser(userID);
    if (index >= 0) tileView(index)->update();
}

void KVRClientVideoBackView::changedScreenType() {
    const auto placements = wall_->changedScreenType();
    for (int i = 0; i < KVRVideoWall::kTileCount; ++i) {
        const KVRTilePlacement& p = placements[static_cast<size_t>(i)];
        KVRClientVdieoView* view = tileView(i);
        // Hidden tiles keep decoding; they are only not shown.
        view->setGeometry(p.frame.x, p.frame.y, p.frame.width, p.frame.height);
        view->setPlacement(p);
        view->setVisible(p.visible && p.frame.width > 0 && p.frame.height > 0);
    }
}

void KVRClientVideoBackView::restartLocalCamera() { wall_->restartLocalCamera(); }

int KVRClientVideoBackView::refresh() {
    int repainted = 0;
    std::array<bool, KVRVideoWall::kTileCount> dirty{};
    for (int index : wall_->takeNewPictures()) dirty[static_cast<size_t>(index)] = true;
    for (int i = 0; i < KVRVideoWall::kTileCount; ++i) {
        KVRClientVdieoView* view = tileView(i);
        const KVRVideoTile& tile = wall_->tile(i);
        const int meter = tile.isAlive() ? tile.meter() : 0;
        if (!dirty[static_cast<size_t>(i)] && view->paintedMeter() == meter) continue;
        if (view->isHidden()) continue;  // a hidden tile keeps decoding; it shows when its type does
        view->update();
        ++repainted;
    }
    return repainted;
}

void KVRClientVideoBackView::resizeEvent(QResizeEvent*) { changedScreenType(); }
