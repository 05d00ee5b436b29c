#pragma once
// The page and its committed drawings as one image of the visible area at the view's zoom and scroll, so
// a frame that changes nothing is one image copy. It follows the paint list: drawings appended are painted
// on top, any other change repaints only the page areas it touched. A scroll moves what is painted and
// paints the strip that comes into view. A zoom change shows the old layer scaled at once and renders the
// new zoom on a background thread, swapped in when done; a newer zoom cancels the older render.
// Main thread only.
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "board/KVRBoardPaintList.h"
#include "board/KVRBoardRenderWorker.h"
#include "platform/KVRRunLoop.h"

class KVRBoardLayerCache {
public:
    struct View {
        QSize size;         // device pixels
        double factor = 1;  // zoom
        QPointF origin;     // the page origin in the view, after zoom
        bool operator==(const View&) const = default;
    };
    // What lies under the drawings, in page coordinates: grey around the drawing area, white inside it
    // and the document page's image (null on a whiteboard) at its inset.
    struct Page {
        QSizeF area;
        QImage image;
        void paint(QPainter& painter) const;
    };

    // Without a main loop a zoom change renders at once (snapshots, tests); with one it renders in the
    // background and calls `repaint` on the main thread when the sharp layer is ready.
    explicit KVRBoardLayerCache(KVRBoardPaintList& list, std::shared_ptr<KVRRunLoop> mainLoop = nullptr,
                                std::function<void()> repaint = nullptr);
    ~KVRBoardLayerCache();

    void setPage(Page page);
    const Page& page() const { return page_; }
    // Repaints everything at the next frame.
    void invalidate() { valid_ = false; }
    const QImage& layer(const View& view);
    // False while the layer shown is a scaled stand-in for a zoom still rendering.
    bool isSharp() const { return !rendering_; }
    // What the last layer() painted: how many drawings (one painted into two areas counts twice), and
    // whether it painted the whole layer again. Tells a frame that followed a change cheaply from one
    // that repainted the page.
    struct Work {
        size_t drawings = 0;
        bool whole = false;
    };
    const Work& lastWork() const { return work_; }

    // The page and items painted into `image` at `view`, within `clip` (device pixels) when it is not
    // empty. Any thread, given `onMainThread` says which.
    static void paintArea(QImage& image, const View& view, const Page& page,
                          std::span<const std::shared_ptr<const KVRBoardPaintItem>> items, const QRegion& clip,
                          bool onMainThread = true, const std::function<bool()>& cancelled = nullptr);

private:
    void renderAll(const View& view);
    void zoomTo(const View& view);
    void scrollTo(const View& view);
    void apply(const KVRBoardPaintList::Changes& changes);
    // Device pixels of `view_` that a page area can reach, antialiasing included.
    QRect deviceArea(const KVRDrawRect& pageArea) const;
    // Paints the page and its drawings older than position `before` again within `area` (device
    // pixels), each drawing once.
    void repaintDevice(const QRegion& area, size_t before = SIZE_MAX);
    void renderDone(QImage image, const View& view);

    KVRBoardPaintList& list_;
    std::shared_ptr<KVRRunLoop> mainLoop_;
    std::function<void()> repaint_;
    std::unique_ptr<KVRBoardRenderWorker> worker_;
    Page page_;
    QImage image_;
    View view_;
    bool valid_ = false;
    Work work_;
    // A zoom render under way, and what changed since it took its items.
    bool rendering_ = false;
    std::vector<KVRDrawRect> sinceRender_;
    // Guards the result of a render that arrives after this cache is gone.
    std::shared_ptr<KVRBoardLayerCache*> self_;
};
