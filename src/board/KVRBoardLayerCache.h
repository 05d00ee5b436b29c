#pragma once
// The page and its committed drawings as one image at the view's zoom, covering the visible area and a
// margin around it, so a frame that changes nothing is one image copy and a scroll within the margin
// paints nothing. It follows the paint list: drawings appended are painted on top, any other change
// repaints only the areas it touched. Only the visible part is painted at once; with a main loop the
// margin is painted on a background thread, and what a scroll reveals before that is painted when
// shown. A zoom change shows the old layer scaled at once and renders the new zoom on a background
// thread, swapped in when done; a newer zoom cancels the older render. Main thread only.
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    // What to show for `view`: `source` of `image`, the size of the view. Valid until the next call.
    struct Frame {
        const QImage* image = nullptr;
        QRect source;
        QImage copy() const { return image->copy(source); }
    };
    Frame layer(const View& view);
    // Where the layer's image is painted: its size, and the page origin in its pixels.
    View imageView() const;
    // False while the layer shown is a scaled stand-in for a zoom still rendering.
    bool isSharp() const { return job_ != Job::Zoom; }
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
    enum class Job { None, Zoom, Margin };
    // Pixels from which a repaint is split between two threads.
    static constexpr qint64 kSplitArea = 256 * 256;
    QRect window() const { return QRect(at_, view_.size); }
    // A new image for `view` with nothing painted yet: the visible area in the middle, or nearer the side
    // it came from when it is heading somewhere.
    void frame(const View& view, QPoint heading = {});
    void renderAll(const View& view);
    void zoomTo(const View& view);
    // Moves the view within the image, or the image under the view when the view would leave it.
    void scrollTo(const View& view);
    void apply(const KVRBoardPaintList::Changes& changes);
    // Image pixels that a page area can reach, antialiasing included.
    QRect deviceArea(const KVRDrawRect& pageArea) const;
    // Paints the page and its drawings older than position `before` again within `area` (image
    // pixels), each drawing once.
    void repaintDevice(const QRegion& area, size_t before = SIZE_MAX);
    // The drawings older than position `before` that can paint into `area` (image pixels of `at`).
    KVRBoardPaintList::Items itemsFor(const View& at, const QRegion& area, size_t before = SIZE_MAX) const;
    // A large area is painted in two halves on two threads at once.
    struct Halves {
        QRect upper, lower;
        KVRBoardPaintList::Items upperItems, lowerItems;
    };
    std::optional<Halves> halves(const View& at, const QRegion& area, size_t before = SIZE_MAX) const;
    static void paintHalves(QImage& image, const View& at, const Page& page, const Halves& halves,
                            bool onMainThread = true, const std::function<bool()>& cancelled = nullptr);
    // Paints what of the visible area is not painted yet.
    void paintWindow();
    void startMargin();
    void startZoomRender();
    void renderDone(QImage image, const QRect& shown, uint64_t frame);
    void marginDone(const QImage& image, const QRect& area, uint64_t frame);

    KVRBoardPaintList& list_;
    std::shared_ptr<KVRRunLoop> mainLoop_;
    std::function<void()> repaint_;
    std::unique_ptr<KVRBoardRenderWorker> worker_;
    Page page_;
    QImage image_;
    View view_;
    // Where the view's top left lies in the image, and what of the image is painted and current.
    QPoint at_;
    QRegion painted_;
    // Which way the view last moved over the image: the margin there is painted first.
    QPoint heading_;
    // Counts new images, so that a background result for an older one is dropped.
    uint64_t frames_ = 0;
    bool valid_ = false;
    Work work_;
    // A background render under way, and what changed since it took its items.
    Job job_ = Job::None;
    std::vector<KVRDrawRect> sinceRender_;
    // Guards the result of a render that arrives after this cache is gone.
    std::shared_ptr<KVRBoardLayerCache*> self_;
};
