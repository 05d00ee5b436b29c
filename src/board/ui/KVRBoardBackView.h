#pragma once
// The board area: the document toolbar along the top and the active view below it (the board's
// container, or whatever panel the room puts in its place). Main thread only.
#include <QWidget>
#include <memory>

#include "platform/KVRRunLoop.h"
#include "room/KVRBoardViewDelegates.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"
#include "room/KVRRoomPanelView.h"

class KVRBoardContainerView;
class KVRBoardUploadResults;
class KVRDocumentToolbarView;

class KVRBoardBackView : public QWidget, public KVRBoardBackViewDelegate {
    Q_OBJECT
public:
    KVRBoardBackView(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> runLoop, QWidget* parent = nullptr);
    ~KVRBoardBackView() override;

    KVRDocumentToolbarView* documentToolbarView() const { return documentToolbarView_; }
    KVRBoardContainerView* containerView() const { return container_; }
    void startConference();

    // KVRBoardBackViewDelegate.
    void changedAdmin() override;
    void setZoomButton() override;
    void changeToView(KVRRoomPanelView* view) override;
    KVRRoomPanelView* getContainerView() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KVRRoomObjects room_;
    KVRDocumentToolbarView* documentToolbarView_ = nullptr;
    KVRBoardContainerView* container_ = nullptr;
    QWidget* active_ = nullptr;
    // Uploaded documents, captures and snapshots come back to the board through it.
    std::unique_ptr<KVRBoardUploadResults> uploadResults_;
    KVRDelegateRegistration registration_;
    KVRDelegateRegistration uploadsRegistration_;
};
