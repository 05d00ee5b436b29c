#pragma once
// The separate video window: a window of its own above the others, titled with the video view's name,
// showing the owner, the chair and everyone else in small tiles that mirror the wall's tiles. Placed
// beside the wall at its first showing, then where the user leaves it. Main thread.
#include <QWidget>
#include <functional>
#include <string>

#include "video/KVRExternVideoSlots.h"

class KVRExternVideoView;
class KVRVideoTile;

class KVRExternVideoController : public QWidget {
    Q_OBJECT
public:
    // `tileOf` finds the wall tile that shows a user (none: the user has no tile).
    using TileOf = std::function<const KVRVideoTile*(const std::string& userID)>;
    explicit KVRExternVideoController(TileOf tileOf, QWidget* parent = nullptr);

    void addUser(const std::string& userID, bool isOwner, bool isChair);
    void removeAtUser(const std::string& userID);
    void changedAdmin(const std::string& chairID, const std::string& ownerID);
    // Shows or hides the window; the first showing places it beside the main window, or at the right edge
    // of `roomOnScreen` (the room view) when the screen has no room beside it.
    void showWindow(bool show, const KVRRect& roomOnScreen);
    // The wall's refresh: repaints the user's small tile; true when it did.
    bool refresh(const std::string& userID, bool newPicture);

    const KVRExternVideoSlots& places() const { return slots_; }
    KVRExternVideoView* view() const { return view_; }

signals:
    void userMenuRequested(const std::string& userID, const QPoint& windowPos);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Attaches every place's small tile to the wall tile of the user it holds now.
    void sync();

    TileOf tileOf_;
    KVRExternVideoSlots slots_;
    KVRExternVideoView* view_ = nullptr;
    bool placed_ = false;
};
