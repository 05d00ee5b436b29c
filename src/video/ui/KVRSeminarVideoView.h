#pragma once
// The seminar layout's video in the panel column: the sub-room owner's tile, its name and meter, the
// right-click menu (the window manager's), a full-screen pop-up and the close-up mirror. Repaints from
// its own timer only when the tile has a new picture or another meter value.
#include <QTimer>
#include <QWidget>
#include <memory>

#include "room/KVRRoomObjects.h"
#include "shell/KVRSeminarVideoPanel.h"
#include "video/KVRSeminarVideo.h"

class KVRCameraDevice;
class KVRClientVdieoView;
class KVRPopupVideoController;

class KVRSeminarVideoView : public QWidget, public KVRSeminarVideoPanel {
    Q_OBJECT
public:
    static constexpr int kRefreshMilliseconds = 33;

    // The seminar video is the dispatcher's media sink while the view lives.
    KVRSeminarVideoView(const KVRRoomObjects& room, std::shared_ptr<KVRSeminarVideo> video,
                        std::shared_ptr<KVRCameraDevice> camera = {}, QWidget* parent = nullptr);
    ~KVRSeminarVideoView() override;

    // KVRSeminarVideoPanel.
    void startConference() override;
    void stopConference() override;
    void allocVideoOwner() override;
    void changedAudioPermission() override;
    void cameraSetting() override;
    void toggleFullVideo() override;
    void enlargeVideo() override;
    void setDelegateEnlargeVideoView(const std::string& userID, KVREnlargeVideoViewDelegate* view) override;

    KVRSeminarVideo& video() { return *video_; }
    KVRClientVdieoView* tileView() const { return tileView_; }
    KVRPopupVideoController* popup() const { return popup_; }
    // One pass of the refresh timer (tests): true when the tile was repainted.
    bool refresh();
    // Our own camera's close-up runs: the close-up shows the camera, the tile holds its last picture.
    bool isPreviewPaused() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTile();
    void feedMirrors();
    void updatePreviewPause();

    KVRRoomObjects room_;
    std::shared_ptr<KVRSeminarVideo> video_;
    std::shared_ptr<KVRCameraDevice> camera_;
    KVRClientVdieoView* tileView_ = nullptr;
    KVRPopupVideoController* popup_ = nullptr;
    KVREnlargeVideoViewDelegate* enlargeView_ = nullptr;
    std::string enlargeUserID_;
    QTimer refreshTimer_;
};
