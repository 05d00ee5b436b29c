/*
 * Builds the window's fixed-size white content from the constants in KVRExternVideoSlots. The
 * owner and chair tiles sit directly on the view; the kListCount list tiles sit on a document
 * widget inside a scroll area. Every tile's right click is passed on together with the tile
 * itself, and tileAt maps a slots Place to its tile.
 */
#include "video/ui/KVRExternVideoView.h"

#include <QScrollArea>

#include "video/ui/KVRClientExVdieoView.h"

namespace {
void place(QWidget* w, const KVRRect& r) { w->setGeometry(r.x, r.y, r.width, r.height); }
}  // namespace

KVRExternVideoView::KVRExternVideoView(QWidget* parent) : QWidget(parent) {
    using S = KVRExternVideoSlots;
    setFixedSize(S::kWindowSize.width, S::kWindowSize.height);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    owner_ = new KVRClientExVdieoView(this);
    owner_->setObjectName(QStringLiteral("exOwnerTile"));
    place(owner_, S::kOwnerFrame);
    chair_ = new KVRClientExVdieoView(this);
    chair_->setObjectName(QStringLiteral("exChairTile"));
    place(chair_, S::kChairFrame);
    watch(owner_);
    watch(chair_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("exVideoList"));
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    place(scroll_, S::kListFrame);
    auto* document = new QWidget;
    // The document is narrower than the list frame by the scroller width because the vertical bar
    // is always shown. With the horizontal bar off, the tiles must fit in that width.
    document->setFixedSize(S::kListFrame.width - S::kScrollerWidth, S::kListDocumentHeight);
    for (int i = 0; i < S::kListCount; ++i) {
        auto* tile = new KVRClientExVdieoView(document);
        tile->setObjectName(QStringLiteral("exListTile%1").arg(i));
        place(tile, S::listTileFrame(i));
        // list_ uses the same index as listTileFrame, so tileAt for List place i returns the tile
        // drawn at listTileFrame(i).
        list_[static_cast<size_t>(i)] = tile;
        watch(tile);
    }
    // The document is set after all tiles are created, and the scroll area becomes its owner.
    scroll_->setWidget(document);
}

void KVRExternVideoView::watch(KVRClientExVdieoView* tile) {
    connect(tile, &KVRClientExVdieoView::userMenuRequested, this,
            [this, tile](const QPoint& windowPos) { emit userMenuRequested(tile, windowPos); });
}

KVRClientExVdieoView* KVRExternVideoView::tileAt(const KVRExternVideoSlots::Place& place) const {
    switch (place.kind) {
        case KVRExternVideoSlots::Place::Owner: return owner_;
        case KVRExternVideoSlots::Place::Chair: return chair_;
        case KVRExternVideoSlots::Place::List:
            // An out-of-range list index yields null instead of reaching list_.at, which would
            // throw.
            return place.index >= 0 && place.index < KVRExternVideoSlots::kListCount ? listTile(place.index) : nullptr;
    }
    // Reached only for a kind value outside the three cases.
    return nullptr;
}
