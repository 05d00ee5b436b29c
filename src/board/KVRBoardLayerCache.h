#pragma once
// The page and its committed drawings as one image at the view's zoom and scroll, so a frame that
// changes nothing in the store is one image copy. Drawings appended to the list since the last frame are
// painted on top of it; anything else (undo, redo, move, a stroke piece, clear-all, another page, zoom
// or scroll) must be reported with invalidate(), after which the next frame rebuilds it.
#include <QImage>
#include <QPointF>
#include <QSize>
#include <functional>
#include <memory>
#include <vector>

#include "board/KVRDrawObject.h"
#include "board/KVRDrawObjectRenderer.h"

class KVRBoardLayerCache {
public:
    struct View {
        QSize size;         // device pixels
        double factor = 1;  // zoom
        QPointF origin;     // the page origin in the view, after zoom
        bool operator==(const View&) const = default;
    };
    // Paints what lies under the drawings (page image, background) in page coordinates.
    using Background = std::function<void(QPainter&)>;

    KVRBoardLayerCache(const KVRDrawObjectRenderer& renderer, Background background);

    const QImage& layer(const View& view, const std::vector<std::shared_ptr<KVRDrawObject>>& objects);
    void invalidate() { valid_ = false; }

private:
    void paintFrom(size_t first, const std::vector<std::shared_ptr<KVRDrawObject>>& objects);

    const KVRDrawObjectRenderer& renderer_;
    Background background_;
    QImage image_;
    View view_;
    bool valid_ = false;
    size_t painted_ = 0;
    // Held, so that its address cannot be reused by a drawing made after a clear-all.
    std::shared_ptr<KVRDrawObject> lastPainted_;
};
