#pragma once
// The client's main window: the frame the room view lives in. Until the room view exists it shows the
// room's name and its participants once the client is in.
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QStackedWidget>
#include <memory>

#include "conference/KVRClientComposition.h"
#include "conference/KVRMainViewDelegate.h"

class KVRConferenceWindows;
class KVRMainView;
class KVRWaitWindowController;

class KVRMainWindow : public QMainWindow, public KVRMainViewDelegate {
    Q_OBJECT
public:
    // The devices are the device check's.
    explicit KVRMainWindow(KVRClientDevices devices, QWidget* parent = nullptr);
    ~KVRMainWindow() override;

    // The logic the close button goes to; not owned.
    void setMainView(KVRMainView* view) { mainView_ = view; }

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

    void setStatusText(const QString& text);
    QListWidget* userList() const { return users_; }
    KVRWaitWindowController* waitWindow() const { return waitWindow_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    const KVRClientDevices devices_;
    KVRMainView* mainView_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* roomName_ = nullptr;
    QLabel* userCount_ = nullptr;
    QListWidget* users_ = nullptr;
    KVRWaitWindowController* waitWindow_ = nullptr;
    bool terminating_ = false;
    std::unique_ptr<KVRConferenceWindows> conferenceWindows_;
};
