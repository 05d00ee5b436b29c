#pragma once
// One tile of the video wall as the user sees it: the tile's latest picture scaled into the picture
// area, the user's name in the strip below it and the voice meter (0..10) beside the name. It only
// reads the core tile; the wall's refresh timer decides when it repaints.
#include <QImage>
#include <QWidget>

#include "video/KVRVideoWall.h"

class KVRClientVdieoView : public QWidget {
    Q_OBJECT
public:
    // `tile` is not owned and outlives the view (the wall's tiles live as long as the wall).
    KVRClientVdieoView(const KVRVideoTile& tile, QWidget* parent = nullptr);

    // Tile-relative picture, name and meter rectangles of the current screen type.
    void setPlacement(const KVRTilePlacement& placement);
    const KVRTilePlacement& placement() const { return placement_; }
    const KVRVideoTile& tile() const { return tile_; }
    // The meter value last painted; the wall repaints the tile when the tile's differs.
    int paintedMeter() const { return paintedMeter_; }
    // Paused, the tile keeps painting the picture it showed when paused, whatever the tile gets since;
    // name and meter stay live.
    void setPicturePaused(bool paused);
    bool isPicturePaused() const { return paused_; }

signals:
    // A right click on a tile that shows a user; the position is in the window's coordinates.
    void userMenuRequested(const QPoint& windowPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const KVRVideoTile& tile_;
    KVRTilePlacement placement_;
    int paintedMeter_ = 0;
    bool paused_ = false;
    QImage held_;  // the picture painted while paused
};
