#pragma once
// The close-up: one user's video over the board area, for everyone in the room while the room's
// close-up bit is set. The main view toggles it; the wall feeds it the user's pictures once attached
// through the dispatcher. A right click opens the shown user's menu.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomViewDelegate.h"
#include "room/KVRVideoViewDelegates.h"
#include "video/KVRVideoImage.h"

class KVRConferenceEventHandler;
class KVRImageViewer;

class KVRClientEnlargeVideoView : public QWidget, public KVRRoomViewDelegate, public KVREnlargeVideoViewDelegate {
    Q_OBJECT
public:
    // Without a dispatcher it shows nothing but still toggles.
    explicit KVRClientEnlargeVideoView(std::shared_ptr<KVRConferenceEventHandler> dispatcher, bool seminar = false,
                                       QWidget* parent = nullptr);
    ~KVRClientEnlargeVideoView() override;

    void start(const std::string& userID, const std::string& alias);
    void stop();
    // For `userID`, or for anyone when it is empty; in the seminar layout, whether it runs at all.
    bool isRunning(const std::string& userID) const;
    const std::string& userID() const { return userID_; }
    KVRImageViewer* viewer() const { return viewer_; }

    // KVRRoomViewDelegate: the main view's toggle (off when it runs for that user, else on for them).
    void enlargeVideo(const std::optional<std::string>& userID, const std::optional<std::string>& alias) override;
    bool isRunningEnlargeVideo(const std::string& userID) override { return isRunning(userID); }
    // KVREnlargeVideoViewDelegate: a picture of the shown user.
    void showImage(const KVRVideoImage& picture) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::shared_ptr<KVRConferenceEventHandler> dispatcher_;
    const bool seminar_;
    KVRImageViewer* viewer_ = nullptr;
    bool running_ = false;
    std::string userID_;
    std::string alias_;
    KVRDelegateRegistration registration_;  // the close-up's place at the wall, while it runs
};
