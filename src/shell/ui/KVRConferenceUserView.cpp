/*
 * Stacks the participants title bar over the participant table and keeps both sized to the widget.
 * Conference start and refresh reload the table first and then the title's count.
 */
#include "shell/ui/KVRConferenceUserView.h"

#include "shell/KVRRoomRole.h"
#include "shell/ui/KVRCommonTitleView.h"
#include "shell/ui/KVRConferenceUserTableView.h"

KVRConferenceUserView::KVRConferenceUserView(KVRRoomState room, std::shared_ptr<KVRConferenceEventHandler> dispatcher,
                                             QWidget* parent)
    : QWidget(parent) {
    commonTitleView_ = new KVRCommonTitleView(KVRCommonTitleView::Users, KVRRoomRole::kindOf(room.config.get()),
                                              room.users, room.state, this);
    tableView_ = new KVRConferenceUserTableView(room, std::move(dispatcher), this);
    setControlPosition();
}

void KVRConferenceUserView::setControlPosition() {
    // The title takes a fixed strip kHeight high, and the table gets the rest, never a negative
    // height.
    commonTitleView_->setGeometry(0, 0, width(), KVRCommonTitleView::kHeight);
    tableView_->setGeometry(0, KVRCommonTitleView::kHeight, width(),
                            std::max(0, height() - KVRCommonTitleView::kHeight));
}

void KVRConferenceUserView::resizeEvent(QResizeEvent*) { setControlPosition(); }

bool KVRConferenceUserView::startConference() {
    tableView_->startConference();
    commonTitleView_->updateUserCount();
    return true;
}

void KVRConferenceUserView::stopConference() { tableView_->stopConference(); }

void KVRConferenceUserView::refresh() {
    tableView_->refresh();
    commonTitleView_->updateUserCount();
}
