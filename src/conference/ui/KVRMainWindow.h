#pragma once
// The client's main window: the frame the room view lives in. Until the client is in the room it shows
// what the join is doing.
#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <functional>
#include <memory>

#include "app/KVRClientPlatform.h"
#include "conference/KVRMainViewDelegate.h"
#include "room/KVRRoomObjects.h"

class KVRMainView;
class KVRQuilloraMainView;
class KVRWaitWindowController;

class KVRMainWindow : public QMainWindow, public KVRMainViewDelegate {
    Q_OBJECT
public:
    // The devices are the device check's.
    explicit KVRMainWindow(KVRClientPlatform devices, QWidget* parent = nullptr);
    ~KVRMainWindow() override;

    // The logic the close button goes to; not owned.
    void setMainView(KVRMainView* view) { mainView_ = view; }
    // What the front end makes once the room's objects exist (its windows, the room view); set before
    // the join.
    void setRoomMade(std::function<void(const KVRRoomObjects&)> made) { roomMade_ = std::move(made); }
    // The room view the front end made; the window owns it and shows it once the client is in the room.
    void setRoomView(KVRQuilloraMainView* view);
    QWidget* roomViewParent() const { return pages_; }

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

    void setStatusText(const QString& text);
    KVRQuilloraMainView* quilloraMainView() const { return roomView_; }
    // The room view holds the room's objects; it goes before the client lets go of them.
    void releaseRoomView();
    KVRWaitWindowController* waitWindow() const { return waitWindow_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const KVRClientPlatform devices_;
    KVRMainView* mainView_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* status_ = nullptr;
    std::function<void(const KVRRoomObjects&)> roomMade_;
    KVRQuilloraMainView* roomView_ = nullptr;
    KVRWaitWindowController* waitWindow_ = nullptr;
    bool terminating_ = false;
};
