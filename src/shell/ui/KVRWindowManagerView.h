#pragma once
// The column of side panels: shared files, the seminar video, participants, shared documents and chat.
// Knows which are shown (the panel flags), stacks the shown ones from the top after the room's layout,
// and passes the room's user and permission changes on to them. The seminar video's menu lives here.
#include <QMenu>
#include <QPointer>
#include <memory>

#include "app/KVRRect.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"
#include "room/KVRVideoViewDelegates.h"
#include "room/KVRWindowManagerDelegate.h"
#include "shell/KVRRoomLayout.h"
#include "shell/ui/KVRBasicView.h"
#include "tools/ui/KVRExternTextChatController.h"

class KVRConferenceUserView;
class KVRMenuHost;
class KVRRoomPanels;
class KVRSeminarVideoPanel;
class KVRShareDocumentView;
class KVRSoundCardDevice;

class KVRWindowManagerView : public KVRBasicView, public KVRWindowManagerDelegate {
    Q_OBJECT
public:
    // Registers with the room's dispatcher; lets go of it when destroyed.
    KVRWindowManagerView(const KVRRoomObjects& room, const KVRRoomPanels& panels,
                         std::shared_ptr<KVRSoundCardDevice> soundCard, QWidget* parent = nullptr);
    ~KVRWindowManagerView() override;

    void setControlPosition();
    bool startConference();
    void stopConference();
    void addUser(const std::string& userID);
    void removeAtUser(const std::string& userID);

    // KVRWindowManagerDelegate.
    void refreshUserList() override;
    void refreshShareFileList() override;
    void showWindow(int panel, bool show) override;
    void toggleShowWindow(int panel) override;
    bool isShowWindow(int panel) override;
    void showQLSeminarVideoMenu(const std::string& userID, KVRPoint point) override;
    // Passed to the seminar video, when this layout has one.
    void allocVideoOwner() override;
    void changedAudioPermission() override;
    void enlargeVideo() override;
    void toggleFullVideo() override;
    void setDelegateEnlargeVideoView(const std::string& userID, KVREnlargeVideoViewDelegate* view) override;
    // The chat panel in a window of its own, above the others, or back in the column.
    void toggleChatWindow() override;
    void showExternChatWindow();
    void hideExternChatWindow();
    bool isRunningExternChatView() const;
    // The detached chat's window; null before it was first shown.
    KVRExternTextChatController* externTextChatController() const { return externTextChatController_; }

    KVRRoomKind kind() const { return kind_; }
    // A panel's widget by index (KVRRoomLayout::Panel); null for the seminar video outside a seminar.
    QWidget* panel(int index) const;
    KVRConferenceUserView* conferenceUserView() const { return _conferenceUserView; }
    KVRShareDocumentView* shareDocumentView() const { return _shareDocumentView; }
    // The seminar video menu as last built (tests); null before the first.
    QMenu* seminarVideoMenu() const { return menu_; }
    // Builds the seminar video menu for `userID` with its items enabled for now.
    QMenu* buildSeminarVideoMenu(const std::string& userID);

signals:
    // The seminar video menu's camera settings item.
    void cameraSettingRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void selectedVideoMenu(int tag);
    KVRSeminarVideoPanel* seminarVideo() const;

    KVRRoomObjects room_;
    std::shared_ptr<KVRSoundCardDevice> soundCard_;
    const int64_t productType_;
    const KVRRoomKind kind_;
    KVRPanelFlags flags_;
    QWidget* _shareFileView = nullptr;
    QWidget* _seminarVideoView = nullptr;
    KVRConferenceUserView* _conferenceUserView = nullptr;
    KVRShareDocumentView* _shareDocumentView = nullptr;
    QWidget* _textChatView = nullptr;
    QPointer<KVRExternTextChatController> externTextChatController_;
    std::string _selectedUserID;
    QPointer<QMenu> menu_;
    KVRDelegateRegistration registration_;
};
