/*
 * Keeps the separate video window's small tiles in step with the places held in slots_. Each
 * membership or admin change updates those places, and sync() then reattaches every small tile to
 * the wall tile that tileOf_ finds for its user. refresh() passes the wall's repaints on only
 * while the window is visible and only for a user who holds a place. showWindow() positions the
 * window once and resyncs before every showing. Right clicks on small tiles come back out as the
 * clicked user's ID.
 */
#include "video/ui/KVRExternVideoController.h"

#include <QCloseEvent>
#include <QScreen>

#include "app/KVRStrings.h"
#include "shell/ui/KVRWindowPlacement.h"
#include "video/KVRVideoTile.h"
#include "video/ui/KVRClientExVdieoView.h"
#include "video/ui/KVRExternVideoView.h"

KVRExternVideoController::KVRExternVideoController(TileOf tileOf, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), tileOf_(std::move(tileOf)) {
    setObjectName(QStringLiteral("ExternVideoWindow"));
    setWindowTitle(QString::fromStdString(KVRStrings::text("IDS_VIDEO_VIEW")));
    view_ = new KVRExternVideoView(this);
    // The view fixes its own size in its constructor, so copying that size here makes the window
    // the same size and not resizable.
    setFixedSize(view_->size());
    connect(view_, &KVRExternVideoView::userMenuRequested, this,
            [this](KVRClientExVdieoView* tile, const QPoint& windowPos) {
                // A small tile with no wall tile attached reports nothing. The signal carries the
                // user ID rather than the small tile.
                if (const KVRVideoTile* t = tile->tile()) emit userMenuRequested(t->userID(), windowPos);
            });
}

void KVRExternVideoController::addUser(const std::string& userID, bool isOwner, bool isChair) {
    // Tiles are reattached only when addUser reports that the places changed; otherwise they are
    // left as they are.
    if (slots_.addUser(userID, isOwner, isChair)) sync();
}

void KVRExternVideoController::removeAtUser(const std::string& userID) {
    if (slots_.removeAtUser(userID)) sync();
}

void KVRExternVideoController::changedAdmin(const std::string& chairID, const std::string& ownerID) {
    slots_.changedAdmin(chairID, ownerID);
    // changedAdmin gives no result to test, so every admin change resyncs all tiles.
    sync();
}

void KVRExternVideoController::sync() {
    using Place = KVRExternVideoSlots::Place;
    auto attach = [this](const Place& place) {
        const std::string& user = slots_.userAt(place);
        // An empty place, or no lookup function, starts the small tile with null.
        const KVRVideoTile* tile = user.empty() || !tileOf_ ? nullptr : tileOf_(user);
        view_->tileAt(place)->start(tile);
    };
    attach(Place{Place::Owner, 0});
    attach(Place{Place::Chair, 0});
    // Every list place is attached, not just the filled ones. A place emptied by a removal
    // therefore gets null in place of its previous user's tile.
    for (int i = 0; i < KVRExternVideoSlots::kListCount; ++i) attach(Place{Place::List, i});
}

bool KVRExternVideoController::refresh(const std::string& userID, bool newPicture) {
    // A hidden window repaints nothing, so it returns false, just as it does for a user without a
    // place.
    if (isHidden()) return false;
    const auto place = slots_.placeOf(userID);
    if (!place) return false;
    return view_->tileAt(*place)->refresh(newPicture);
}

void KVRExternVideoController::showWindow(bool show, const KVRRect& roomOnScreen) {
    if (!show) {
        hide();
        return;
    }
    if (!placed_) {
        // Beside the main window when the screen has room, else in the strip the room leaves it, never over
        // the board; placed once, then it stays where the user puts it.
        const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
        const QScreen* screen = KVRWindowPlacement::mainScreen(this);
        if (main && screen) {
            const QRect f = main->frameGeometry();
            const QRect a = screen->availableGeometry();
            const QSize d = KVRWindowPlacement::kFrameAllowance;
            const KVRRect r = KVRExternVideoSlots::openingFrame({f.x(), f.y(), f.width(), f.height()},
                                                                {a.x(), a.y(), a.width(), a.height()},
                                                                {d.width(), d.height()}, roomOnScreen);
            move(r.x, r.y);  // the frame's corner
        } else {
            // Without a parent window or a known screen, the corner comes from the room's
            // rectangle alone.
            const KVRRect r = KVRExternVideoSlots::initialFrame(roomOnScreen);
            move(r.x, r.y);
        }
        placed_ = true;
    }
    sync();  // tiles may have changed hands while it was hidden
    QWidget::show();
    raise();
}

void KVRExternVideoController::closeEvent(QCloseEvent* event) {
    // Closing only hides it: the toolbar shows it again with its tiles.
    event->accept();
    hide();
}
