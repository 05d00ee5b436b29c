#pragma once
// The video wall's panel: one KVRClientVdieoView per tile, laid out for the room's screen type, and the
// wall's refresh timer that repaints only tiles with a new picture or a changed meter. It is the
// dispatcher's video wall delegate, and it follows the room view: users entering and leaving, the start
// of the conference (local video first, then everyone already in the room) and screen type changes.
#include <QTimer>
#include <array>
#include <memory>

#include "conference/KVRClientComposition.h"
#include "conference/KVRConferenceDelegates.h"
#include "conference/KVRRoomView.h"
#include "shell/ui/KVRBasicView.h"
#include "video/KVRVideoWall.h"

class KVRClientVdieoView;

class KVRClientVideoBackView : public KVRBasicView,
                               public KVRVideoWallDelegate,
                               public KVRRoomViewDelegate,
                               public KVRRoomView {
    Q_OBJECT
public:
    // At most 30 repaints a second, however fast pictures arrive.
    static constexpr int kRefreshMilliseconds = 33;

    // `host` is the wall's (it goes after the wall's tiles have stopped). The wall is the dispatcher's
    // media sink while the panel lives; the panel lets go of it when it goes.
    KVRClientVideoBackView(const KVRRoomObjects& room, std::shared_ptr<KVRVideoWall> wall,
                           std::unique_ptr<KVRVideoWallHost> host, QWidget* parent = nullptr);
    ~KVRClientVideoBackView() override;

    // KVRRoomView: the conference starts and stops the wall's video.
    bool startConference() override;
    void stopConference() override;
    void viewDidEndLiveResize() override { changedScreenType(); }

    // KVRRoomViewDelegate.
    void addUser(const std::string& userID) override;
    void removeAtUser(const std::string& userID) override;
    void changedScreenType() override;

    // KVRVideoWallDelegate.
    void restartLocalCamera() override;

    KVRVideoWall& wall() { return *wall_; }
    KVRClientVdieoView* tileView(int index) const { return views_.at(static_cast<size_t>(index)); }
    // One pass of the refresh timer (also for tests): repaints what changed, returns how many tiles.
    int refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KVRRoomObjects room_;
    std::unique_ptr<KVRVideoWallHost> host_;
    std::shared_ptr<KVRVideoWall> wall_;
    std::array<KVRClientVdieoView*, KVRVideoWall::kTileCount> views_{};
    QTimer refreshTimer_;
};
