#pragma once
// The shared-document panel: a title bar of style 2 over the list of shared documents. The list comes
// from the room's panel registry; the title's menu button stays hidden until something offers a menu.
#include <QWidget>
#include <functional>

#include "room/KVRRoomState.h"

class KVRCommonTitleView;

class KVRShareDocumentView : public QWidget {
    Q_OBJECT
public:
    KVRShareDocumentView(KVRRoomState room, QWidget* list, QWidget* parent = nullptr);

    // What the menu button opens; the button shows only once there is one.
    void setMenuTarget(std::function<void()> target);
    void setControlPosition();
    void resetScroolbar();

    KVRCommonTitleView* titleView() const { return title_; }
    QWidget* listView() const { return list_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KVRCommonTitleView* title_ = nullptr;
    QWidget* list_ = nullptr;
    std::function<void()> menuTarget_;
};
