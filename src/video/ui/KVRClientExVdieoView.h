#pragma once
// A small tile of the separate video window: the picture, name and level of the wall tile showing the
// same user, read from that tile (attached while the user has a place here). Repainted by the wall's
// refresh when the tile has a new picture or another meter value.
#include <QWidget>

class KVRVideoTile;

class KVRClientExVdieoView : public QWidget {
    Q_OBJECT
public:
    explicit KVRClientExVdieoView(QWidget* parent = nullptr);

    // `tile` is not owned and outlives the view (the wall's tiles live as long as the wall); none: free.
    void start(const KVRVideoTile* tile);
    void stop() { start(nullptr); }
    const KVRVideoTile* tile() const { return tile_; }
    bool isRunning() const { return tile_ != nullptr; }
    // Repaints when the tile's picture is new or its meter moved; true when it did.
    bool refresh(bool newPicture);

signals:
    // A right click on a tile that shows a user; the position is in the window's coordinates.
    void userMenuRequested(const QPoint& windowPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const KVRVideoTile* tile_ = nullptr;
    int paintedMeter_ = 0;
};
