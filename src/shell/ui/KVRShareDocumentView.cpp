/*
 * Puts a shared-document title bar at the top and the given list, reparented into this view, below
 * it. The title's buttons stay hidden until setMenuTarget stores a non-empty callback, and a click
 * on any of them runs that callback.
 */
#include "shell/ui/KVRShareDocumentView.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "shell/KVRRoomRole.h"
#include "shell/ui/KVRCommonTitleView.h"
#include "shell/ui/KVRImageButton.h"

KVRShareDocumentView::KVRShareDocumentView(KVRRoomState room, QWidget* list, QWidget* parent)
    : QWidget(parent), list_(list) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    title_ = new KVRCommonTitleView(KVRCommonTitleView::ShareDocument, KVRRoomRole::kindOf(room.config.get()),
                                    room.users, room.state, this);
    for (auto* button : title_->buttons()) button->hide();
    // The button index is ignored, and a click before a target is set does nothing.
    title_->setButtonTarget([this](int) {
        if (menuTarget_) menuTarget_();
    });
    if (list_) list_->setParent(this);
    setControlPosition();
}

void KVRShareDocumentView::setMenuTarget(std::function<void()> target) {
    menuTarget_ = std::move(target);
    for (auto* button : title_->buttons()) button->setVisible(static_cast<bool>(menuTarget_));
}

void KVRShareDocumentView::setControlPosition() {
    title_->setGeometry(0, 0, width(), KVRCommonTitleView::kHeight);
    // The list height is clamped at 0, so a view shorter than the title bar gives the list no
    // height instead of a negative one.
    if (list_)
        list_->setGeometry(0, KVRCommonTitleView::kHeight, width(),
                           std::max(0, height() - KVRCommonTitleView::kHeight));
}

void KVRShareDocumentView::resetScroolbar() {
    // Only a list that is a QAbstractScrollArea is scrolled to the top; any other widget or a null
    // list is left alone.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(list_)) area->verticalScrollBar()->setValue(0);
}

void KVRShareDocumentView::resizeEvent(QResizeEvent*) { setControlPosition(); }
