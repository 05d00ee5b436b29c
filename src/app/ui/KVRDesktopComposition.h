#pragma once
// The desktop client's object graph: the Qt and PulseAudio devices, the main window and the main view's
// logic, made on the composition the headless participant shares. A later window plugs in here (its
// factory) or in the main window's didInitWork (what needs the room's objects).
#include <QPointer>
#include <QWidget>
#include <memory>

#include "board/KVRBoardContentController.h"
#include "conference/KVRClientComposition.h"
#include "room/KVRDelegateRegistration.h"
#include "shell/ui/KVRRoomPanels.h"

class KVRAppDelegate;
class KVRBoardBackView;
class KVRDoShareListContainerView;
class KVRWebSahreBackView;
class KVRWindowStack;
class KVRBrowserWindows;
class KVRDocumentOpeners;
class KVRShareFileView;
class KVRConferenceEventHandler;
class KVRConferenceWindows;
class KVRDesktopRecording;
class KVRTextChatController;
class KVRMainView;
class KVRMainWindow;
class KVRScreenBackend;
class KVRScreenCaptureFlow;

struct KVRDesktopOptions {
    bool testCamera = false;  // a moving test pattern instead of the machine's cameras
    bool boardTrace = false;  // a line on stderr per change of the board's store and per painted frame
};

class KVRDesktopComposition {
public:
    using Options = KVRDesktopOptions;
    // Needs the QApplication.
    explicit KVRDesktopComposition(Options options = {});
    // The window lets go of the main view first; then the client ends (transports, registry).
    ~KVRDesktopComposition();
    KVRDesktopComposition(const KVRDesktopComposition&) = delete;
    KVRDesktopComposition& operator=(const KVRDesktopComposition&) = delete;

    // Shows the window and starts the parameter watch.
    void show();

    KVRAppDelegate& appDelegate() { return client_->appDelegate(); }
    KVRMainView& mainView() { return client_->mainView(); }
    KVRMainWindow& window() { return *window_; }
    const KVRClientPlatform& devices() const { return client_->devices(); }
    // Where the room's panels register their factories, before the join.
    KVRRoomPanels& roomPanels() { return roomPanels_; }

    // The devices the desktop runs on: Qt's run loop, alerts and cameras, PulseAudio's sound.
    static KVRClientPlatform makeDevices(const Options& options = {});
    // The video wall panel for a room: the wall on the devices' camera and sound card, the dispatcher's
    // video and voice sink while the panel lives.
    static QWidget* makeVideoWallPanel(const KVRClientPlatform& devices, QWidget* parent, const KVRRoomObjects& room);
    static QWidget* makeSeminarVideoPanel(const KVRClientPlatform& devices, QWidget* parent,
                                          const KVRRoomObjects& room);

private:
    // What follows the room's objects: the windows that register with the dispatcher (owner-absent
    // count-down, owner change, notices), the lecture recording and the room view.
    void roomMade(const KVRRoomObjects& room);
    // The chat's controller for the room's objects, registered with the dispatcher, and its panel.
    QWidget* makeTextChat(QWidget* parent, const KVRRoomObjects& room);
    void releaseTextChat();
    void registerVideoWall();
    // The lecturer's and the participant's poll panels, each bound to the room's dispatcher.
    void registerPolls();
    void registerBoard();
    // What follows a change of the board's contents: the list, the window and the busy mark.
    KVRBoardContentController::Listeners boardListeners();
    void registerWebShare();
    // The guide button's and the portal pages' browser windows, wired once the room has started.
    void openBrowserPagesFrom(const KVRRoomObjects& room);
    // The shared folder's panel; it lists the folder once the room is entered.
    void registerShareFiles();
    // The screen capture windows for the room's dispatcher, replacing those of an earlier room.
    void makeScreenCapture(const KVRRoomObjects& room, QWidget* dialogParent);

    Options options_;
    // Made before any window shows, so the recording knows how all of them lie.
    std::shared_ptr<KVRWindowStack> windowStack_;
    KVRRoomPanels roomPanels_;
    std::unique_ptr<KVRClientComposition> client_;
    std::unique_ptr<KVRMainWindow> window_;
    std::unique_ptr<KVRConferenceWindows> conferenceWindows_;
    std::unique_ptr<KVRDesktopRecording> recording_;
    std::unique_ptr<KVRTextChatController> chat_;
    KVRDelegateRegistration chatRegistration_;
    KVRDelegateRegistration mainViewRegistration_;
    // The room view owns the board; this only reaches it for the conference start.
    QPointer<KVRBoardBackView> board_;
    // Shared with the contents' listeners, which may outlive this.
    std::shared_ptr<QPointer<KVRDoShareListContainerView>> documentList_ =
        std::make_shared<QPointer<KVRDoShareListContainerView>>();
    QPointer<KVRWebSahreBackView> webShare_;
    std::unique_ptr<KVRBrowserWindows> browsers_;
    std::unique_ptr<KVRDocumentOpeners> documentOpeners_;
    QPointer<KVRShareFileView> shareFiles_;
    KVRRoomState shareFileRoom_;
    std::shared_ptr<KVRScreenBackend> screenBackend_;
    std::unique_ptr<KVRScreenCaptureFlow> screenCapture_;
};
