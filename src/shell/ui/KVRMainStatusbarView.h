#pragma once
// The room's bottom bar: buttons that show or hide the side panels and, in the seminar layout, the
// lecturer's and the students' tools (chat switch, learning status, change of lecturer, board and video,
// guide, leave); in the conference layout the push-to-talk state. The rules are the core's
// (KVRStatusbarModel, KVRPushToTalk).
#include <QLabel>
#include <functional>
#include <memory>
#include <vector>

#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"
#include "room/KVRShellDelegates.h"
#include "shell/KVRPushToTalk.h"
#include "shell/KVRStatusbarModel.h"
#include "shell/ui/KVRBasicView.h"

class KVRConferenceControl;
class KVRImageButton;

class KVRMainStatusbarView : public KVRBasicView, public KVRMainStatusbarDelegate {
    Q_OBJECT
public:
    // `control` carries the push-to-talk announcement (command 18). Registers with the room's dispatcher.
    KVRMainStatusbarView(const KVRRoomObjects& room, std::shared_ptr<KVRConferenceControl> control,
                         QWidget* parent = nullptr);
    ~KVRMainStatusbarView() override;

    void setControlPosition();
    bool startConference();
    void stopConference() {}
    void changedConferenceMode();
    void setControlStatus();
    void buttonClick(int tag);

    // KVRMainStatusbarDelegate.
    void pushTalkStatusChanged() override;
    void changedAdmin() override { pushTalkStatusChanged(); }
    void setRecordControlStatus() override;

    // Images and tooltips after the panel flags and the chat switch.
    void refreshButtons();
    void toggleChatPermission();
    void showHelpPage();
    // Where the guide opens; without one the desktop's browser shows it.
    void setHelpPageOpener(std::function<void(const std::string& url, const std::string& title)> opener) {
        helpPageOpener_ = std::move(opener);
    }

    KVRRoomKind kind() const { return kind_; }
    const std::vector<KVRImageButton*>& buttons() const { return arrButtons; }
    QLabel* talkStatusField() const { return _textFieldTalkStatus; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KVRStatusbarModel::PanelState panelState() const;

    KVRRoomObjects room_;
    const KVRRoomKind kind_;
    const bool layoutProduct_;
    KVRPushToTalk pushToTalk_;
    bool _initContols = false;
    std::vector<KVRImageButton*> arrButtons;
    QLabel* _textFieldTalkStatus = nullptr;
    std::function<void(const std::string&, const std::string&)> helpPageOpener_;
    KVRDelegateRegistration registration_;
};
