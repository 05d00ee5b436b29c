#pragma once
// The room view: fills the main window once the client is in a room. Owns the toolbar, the status bar,
// the window manager's panel column and the main area (video wall, board, web page, close-up) with the
// poll panels, lays them out in the seminar or the conference layout, and switches the main area when
// the conference mode changes. Starting it starts the dispatcher.
#include <functional>
#include <memory>
#include <optional>

#include "app/KVRRect.h"
#include "platform/KVRClock.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"
#include "room/KVRRoomView.h"
#include "room/KVRRoomViewDelegate.h"
#include "room/KVRVideoViewDelegates.h"
#include "shell/ui/KVRBasicView.h"

class KVRAlerts;
class KVRConferenceControl;
class KVRMainStatusbarView;
class KVRRoomPanels;
class KVRSoundCardDevice;
class KVRToolbarMain;
class KVRWindowManagerView;

// What the room view is made with; the composition fills it.
struct KVRQuilloraMainViewParts {
    KVRRoomObjects room;
    std::shared_ptr<KVRRunLoop> runLoop;
    std::shared_ptr<KVRConferenceControl> control;  // push-to-talk announcements
    std::shared_ptr<KVRSoundCardDevice> soundCard;
    std::shared_ptr<KVRAlerts> alerts;
    const KVRRoomPanels* panels = nullptr;  // none: every panel frame stays empty
    KVRSteadyClock clock = kvrSteadyClock();
};

class KVRQuilloraMainView : public KVRBasicView, public KVRRoomViewDelegate, public KVRRoomView {
    Q_OBJECT
public:
    // Makes the sub-views (createControls) and registers with the dispatcher as its room view.
    explicit KVRQuilloraMainView(KVRQuilloraMainViewParts parts, QWidget* parent = nullptr);
    ~KVRQuilloraMainView() override;

    // KVRRoomView.
    bool startConference() override;
    void stopConference() override;
    void viewDidEndLiveResize() override { setControlPosition(); }

    // KVRRoomViewDelegate.
    void addUser(const std::string& userID) override;
    void removeAtUser(const std::string& userID) override;
    void enlargeVideo(const std::optional<std::string>& userID, const std::optional<std::string>& alias) override;
    bool isRunningEnlargeVideo(const std::string& userID) override;
    void changedConferenceMode() override;
    void changedScreenType() override;

    void setControlPosition();
    // The video wall's block for a screen type; until the wall registers one, the wall fills its area.
    void setScreenVideoResource(std::function<std::optional<KVRSize>(int64_t screenType)> blocks) {
        screenVideoResource_ = std::move(blocks);
    }

    KVRRoomKind kind() const { return kind_; }
    KVRToolbarMain* toolbarMain() const { return toolbarMain_; }
    KVRMainStatusbarView* mainStatusbarView() const { return mainStatusbarView_; }
    KVRWindowManagerView* windowManagerView() const { return windowManagerView_; }
    QWidget* clientVideoBackView() const { return clientVideoBackView_; }
    QWidget* boardBackView() const { return boardBackView_; }
    QWidget* webSahreBackView() const { return webSahreBackView_; }
    QWidget* enlargeVideoViewer() const { return _enlargeVideoViewer; }
    QWidget* enqueteView() const { return enqueteView_; }
    QWidget* enqueteAckView() const { return enqueteAckView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    KVRRoomViewDelegate* videoWallDelegate() const;
    KVRRoomView* videoWallView() const;

    KVRQuilloraMainViewParts parts_;
    const int64_t productType_;
    const KVRRoomKind kind_;
    bool _initControls = false;
    KVRToolbarMain* toolbarMain_ = nullptr;
    KVRMainStatusbarView* mainStatusbarView_ = nullptr;
    KVRWindowManagerView* windowManagerView_ = nullptr;
    QWidget* clientVideoBackView_ = nullptr;
    QWidget* boardBackView_ = nullptr;
    QWidget* webSahreBackView_ = nullptr;
    QWidget* _enlargeVideoViewer = nullptr;
    QWidget* enqueteView_ = nullptr;
    QWidget* enqueteAckView_ = nullptr;
    std::function<std::optional<KVRSize>(int64_t)> screenVideoResource_;
    KVRDelegateRegistration registration_;
};
