#pragma once
// The document toolbar above the board: fifteen buttons (new page, open, save, print, capture, undo,
// redo, move, pen menu, text, figure menu, eraser menu, colour, width menu, zoom menu). Tool choices go
// to the drawing tool and are announced to the dispatcher; zoom choices are published. Main thread.
#include <QWidget>
#include <array>
#include <memory>

#include "board/KVRDocumentToolbarStatus.h"
#include "platform/KVRRunLoop.h"
#include "room/KVRBoardViewDelegates.h"
#include "room/KVRDelegateRegistration.h"
#include "room/KVRRoomObjects.h"

class QToolButton;
class QMenu;

class KVRDocumentToolbarView : public QWidget, public KVRDocumentToolbarDelegate {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;

    KVRDocumentToolbarView(const KVRRoomObjects& room, std::shared_ptr<KVRRunLoop> runLoop, QWidget* parent = nullptr);
    ~KVRDocumentToolbarView() override;

    // Three seconds after entering: fit-the-width zoom and the pen.
    void startConference();
    void setControlStatus();
    void setZoomButton();
    void selectTool(int64_t tool);
    // Sets, stores and lays out the zoom; publishes it to the room only when `publish`.
    void chooseZoom(int64_t index, bool publish);
    QToolButton* button(KVRDocumentToolbarStatus::Tag tag) const { return buttons_[tag]; }

    // KVRDocumentToolbarDelegate.
    void changedPermission() override { setControlStatus(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* addButton(size_t tag, const char* image, const char* tooltip);
    QMenu* toolMenu(size_t tag, std::initializer_list<std::pair<const char*, int64_t>> items);
    void rebuildZoomMenu();
    bool hasDocControl() const;

    KVRRoomObjects room_;
    std::shared_ptr<KVRRunLoop> runLoop_;
    std::array<QToolButton*, KVRDocumentToolbarStatus::kButtonCount> buttons_{};
    std::optional<KVRRunLoop::TimerId> startTimer_;
    KVRDelegateRegistration registration_;
};
