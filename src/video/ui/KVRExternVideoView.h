#pragma once
// The separate video window's content: the owner's and the chair's small tiles on top, and below them a
// scrolled list of 49 small tiles in two columns.
#include <QWidget>
#include <array>

#include "video/KVRExternVideoSlots.h"

class KVRClientExVdieoView;
class QScrollArea;

class KVRExternVideoView : public QWidget {
    Q_OBJECT
public:
    explicit KVRExternVideoView(QWidget* parent = nullptr);

    KVRClientExVdieoView* tileAt(const KVRExternVideoSlots::Place& place) const;
    KVRClientExVdieoView* ownerTile() const { return owner_; }
    KVRClientExVdieoView* chairTile() const { return chair_; }
    KVRClientExVdieoView* listTile(int index) const { return list_.at(static_cast<size_t>(index)); }
    QScrollArea* scrollArea() const { return scroll_; }

signals:
    // A right click on a small tile showing a user, in the window's coordinates.
    void userMenuRequested(KVRClientExVdieoView* tile, const QPoint& windowPos);

private:
    void watch(KVRClientExVdieoView* tile);

    KVRClientExVdieoView* owner_ = nullptr;
    KVRClientExVdieoView* chair_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::array<KVRClientExVdieoView*, KVRExternVideoSlots::kListCount> list_{};
};
