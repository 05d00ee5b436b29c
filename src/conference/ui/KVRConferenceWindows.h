#pragma once
// The dispatcher's secondary windows of the room: the owner-absent count-down, the owner change dialog,
// and the notices and private message windows. Made when the dispatcher exists and registered with it;
// the dialog is made on first use.
#include <QObject>
#include <QPointer>
#include <memory>

#include "conference/KVRChangeOwnerController.h"
#include "room/KVRChangeOwnerPresenter.h"
#include "room/KVRDelegateRegistration.h"

class QWidget;
class KVRChangeOwnerDialog;
class KVRConferenceEventHandler;
class KVRLogoutViewController;
class KVRNoticeMessageViewManager;
class KVRConferenceControl;
class KVRRunLoop;

class KVRConferenceWindows : public KVRChangeOwnerPresenter {
public:
    // `parent` (the main window) parents the windows; both register with `dispatcher` at once. The owner
    // change goes through the dispatcher's join operations.
    // change goes through the dispatcher's join operations. With a run loop and a control transport the
    // notices and message windows are there as well.
    KVRConferenceWindows(const std::shared_ptr<KVRConferenceEventHandler>& dispatcher, QWidget* parent,
                         std::shared_ptr<KVRRunLoop> runLoop = nullptr,
                         std::shared_ptr<KVRConferenceControl> control = nullptr);
    ~KVRConferenceWindows() override;
    KVRConferenceWindows(const KVRConferenceWindows&) = delete;
    KVRConferenceWindows& operator=(const KVRConferenceWindows&) = delete;

    // KVRChangeOwnerPresenter.
    void showChangeOwnerView() override;
    void refresh() override;

    KVRLogoutViewController* logoutWindow() const;
    KVRChangeOwnerDialog* changeOwnerDialog() const;
    KVRChangeOwnerController* changeOwnerController() const { return controller_.get(); }
    KVRNoticeMessageViewManager* noticeManager() const { return notices_.get(); }

private:
    std::weak_ptr<KVRConferenceEventHandler> dispatcher_;
    QWidget* parent_;
    QPointer<KVRLogoutViewController> logout_;
    std::unique_ptr<KVRChangeOwnerController> controller_;
    QPointer<KVRChangeOwnerDialog> dialog_;
    std::unique_ptr<KVRNoticeMessageViewManager> notices_;
    KVRDelegateRegistration logoutRegistration_;
    KVRDelegateRegistration ownerRegistration_;
    KVRDelegateRegistration noticesRegistration_;
};
