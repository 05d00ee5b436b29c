#pragma once
// The client's main window: the frame the room view lives in. Until the client is in the room it shows
// what the join is doing.
#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <memory>

#include "conference/KVRClientComposition.h"
#include "conference/KVRMainViewDelegate.h"

class KVRConferenceWindows;
class KVRDesktopRecording;
class KVRMainView;
class KVRQuilloraMainView;
class KVRReconnectBar;
class KVRRoomPanels;
class KVRWaitWindowController;

class KVRMainWindow : public QMainWindow, public KVRMainViewDelegate {
    Q_OBJECT
public:
    // The devices are the device check's.
    explicit KVRMainWindow(KVRClientDevices devices, QWidget* parent = nullptr);
    ~KVRMainWindow() override;

    // The logic the close button goes to; not owned.
    void setMainView(KVRMainView* view) { mainView_ = view; }
    // Where the room view takes its panels from; not owned, set before the join.
    void setRoomPanels(const KVRRoomPanels* panels) { roomPanels_ = panels; }

    void setWindowTitle(const std::string& title) override;
    // The device check dialog, modal; skipped without an interactive display or when not wanted.
    void runDeviceCheck() override;
    void setWindowFrame(int x, int y, int width, int height) override;
    int mainScreenVisibleHeight() const override;
    void showWaitWindow() override;
    void hideWaitWindow() override;
    void enableMoveWindow(bool enable) override;
    void showJoinedState(const std::string& roomName, const std::vector<RoomUser>& users) override;
    void connectFailed() override;
    void willTerminate(int exitCode) override;
    void didInitWork(const KVRRoomObjects& room) override;
    KVRRoomView* roomView() override;
    KVRReconnectBarView* reconnectBar() override;

    void setStatusText(const QString& text);
    KVRQuilloraMainView* quilloraMainView() const { return roomView_; }
    // The room view holds the room's objects; it goes before the client lets go of them.
    void releaseRoomView();
    KVRWaitWindowController* waitWindow() const { return waitWindow_; }
    KVRReconnectBar* reconnectBarWidget() const { return reconnectBar_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const KVRClientDevices devices_;
    KVRMainView* mainView_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* status_ = nullptr;
    KVRReconnectBar* reconnectBar_ = nullptr;
    const KVRRoomPanels* roomPanels_ = nullptr;
    KVRQuilloraMainView* roomView_ = nullptr;
    KVRWaitWindowController* waitWindow_ = nullptr;
    bool terminating_ = false;
    std::unique_ptr<KVRConferenceWindows> conferenceWindows_;
    std::unique_ptr<KVRDesktopRecording> recording_;
};
