/*
 * Builds the board area from the document toolbar and the board container and lays them out as a
 * strip of fixed height over whichever panel is active. The constructor registers this view with
 * the dispatcher as the board back-view delegate. When the room also has board contents, it
 * creates the upload-results object and registers that too; both registrations live as members.
 * changeToView swaps the active panel by reparenting it and reusing resizeEvent to place it.
 */
#include "board/ui/KVRBoardBackView.h"

#include <QPointer>

#include "board/KVRBoardUploadResults.h"
#include "board/ui/KVRBoardContainerView.h"
#include "board/ui/KVRBoradView.h"
#include "board/ui/KVRDocumentToolbarView.h"
#include "conference/KVRConferenceEventHandler.h"

KVRBoardBackView::KVRBoardBackView(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> runLoop, QWidget* parent)
    : QWidget(parent), room_(room) {
    documentToolbarView_ = new KVRDocumentToolbarView(room, runLoop, this);
    container_ = new KVRBoardContainerView(room, std::move(runLoop), this);
    active_ = container_;
    if (room_.dispatcher)
        registration_ = room_.dispatcher->hold(&KVRConferenceEventHandler::setDelegateBoardBackView, this);
    if (room_.dispatcher && room_.boardContents) {
        // A capture for the shown page goes in as a picture where the next click puts it.
        QPointer<KVRBoardContainerView> container = container_;
        // The callbacks capture a QPointer and a weak_ptr, not the owners, so a result arriving
        // after the container or dispatcher is gone does nothing or yields an empty title.
        uploadResults_ = std::make_unique<KVRBoardUploadResults>(
            room_.boardContents,
            [container](const std::string& f) {
                if (container && container->boardView()) container->boardView()->gestures().setScreenCaptureFilename(f);
            },
            [dispatcher = std::weak_ptr<KVRConferenceEventHandler>(room_.dispatcher)] {
                auto d = dispatcher.lock();
                return d ? d->sharedWebPageTitle() : std::string();
            });
        uploadsRegistration_ =
            room_.dispatcher->hold(&KVRConferenceEventHandler::setContentUploadResultDelegate, uploadResults_.get());
    }
}

KVRBoardBackView::~KVRBoardBackView() {}

void KVRBoardBackView::startConference() { documentToolbarView_->startConference(); }

void KVRBoardBackView::resizeEvent(QResizeEvent*) {
    documentToolbarView_->setGeometry(0, 0, width(), KVRDocumentToolbarView::kHeight);
    // The panel gets the height under the toolbar less one pixel, clamped at zero so a window
    // shorter than the toolbar gives no negative height.
    if (active_)
        active_->setGeometry(0, KVRDocumentToolbarView::kHeight, width(),
                             std::max(0, height() - KVRDocumentToolbarView::kHeight - 1));
}

void KVRBoardBackView::changedAdmin() { documentToolbarView_->setControlStatus(); }

void KVRBoardBackView::setZoomButton() { documentToolbarView_->setZoomButton(); }

void KVRBoardBackView::changeToView(KVRRoomPanelView* view) {
    auto* widget = dynamic_cast<QWidget*>(view);
    if (!widget || widget == active_) return;
    // The old panel is hidden only while it is still this widget's child, and it is never deleted
    // here.
    if (active_ && active_->parentWidget() == this) active_->hide();
    active_ = widget;
    widget->setParent(this);
    resizeEvent(nullptr);
    widget->show();
}

KVRRoomPanelView* KVRBoardBackView::getContainerView() { return container_; }
