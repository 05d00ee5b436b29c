/*
 * Owns the room's secondary windows and registers each with the dispatcher through hold. The
 * returned registrations are members, so they last exactly as long as this object. The logout
 * window is made at once; the owner change controller and dialog are made on the first
 * showChangeOwnerView; the notice manager exists only when both a run loop and a control are
 * given. The dispatcher is held weakly, so showing the dialog after it is gone does nothing.
 */
#include "conference/ui/KVRConferenceWindows.h"

#include "conference/KVRConferenceEventHandler.h"
#include "conference/ui/KVRChangeOwnerDialog.h"
#include "conference/ui/KVRLogoutViewController.h"
#include "room/KVRConferenceUserList.h"
#include "tools/KVRPrivateMessage.h"
#include "tools/ui/KVRNoticeMessageViewManager.h"

KVRConferenceWindows::KVRConferenceWindows(const std::shared_ptr<KVRConferenceEventHandler>& dispatcher,
                                           QWidget* parent, std::shared_ptr<KVRRunLoop> runLoop,
                                           std::shared_ptr<KVRConferenceControl> control)
    : dispatcher_(dispatcher), parent_(parent) {
    // Without a dispatcher nothing is made, and the accessors return null.
    if (!dispatcher) return;
    logout_ = new KVRLogoutViewController(dispatcher->logoutInfo(), parent);
    logoutRegistration_ = dispatcher->hold(&KVRConferenceEventHandler::setLogoutWindow, logout_.data());
    ownerRegistration_ = dispatcher->hold(&KVRConferenceEventHandler::setChangeOwnerPresenter, this);
    if (runLoop && control) {
        // A weak pointer lets the alias lookup outlive the user list. A gone list, like an unknown
        // user, yields no alias.
        std::weak_ptr<KVRConferenceUserList> users = dispatcher->room().users;
        notices_ = std::make_unique<KVRNoticeMessageViewManager>(
            std::move(runLoop), std::make_shared<KVRPrivateMessage>(std::move(control)),
            [users](const std::string& userID) -> std::optional<std::string> {
                auto list = users.lock();
                return list ? list->getAlias(userID) : std::nullopt;
            });
        noticesRegistration_ =
            dispatcher->hold(&KVRConferenceEventHandler::setNoticeMessageViewManager, notices_.get());
    }
}

KVRConferenceWindows::~KVRConferenceWindows() {
    // A QPointer reads null once Qt has deleted the window, for example with its parent, and
    // deleting null does nothing.
    delete dialog_.data();
    delete logout_.data();
}

KVRLogoutViewController* KVRConferenceWindows::logoutWindow() const { return logout_.data(); }
KVRChangeOwnerDialog* KVRConferenceWindows::changeOwnerDialog() const { return dialog_.data(); }

void KVRConferenceWindows::showChangeOwnerView() {
    auto d = dispatcher_.lock();
    if (!d) return;
    // The controller is made first because the dialog keeps a reference to it. Later calls reuse
    // both.
    if (!controller_) controller_ = std::make_unique<KVRChangeOwnerController>(*d);
    if (!dialog_) dialog_ = new KVRChangeOwnerDialog(*controller_, parent_);
    controller_->showChangeOwnerView();
}

void KVRConferenceWindows::refresh() {
    // Before the first showChangeOwnerView there is no controller, so a refresh does nothing.
    if (controller_) controller_->refresh();
}
