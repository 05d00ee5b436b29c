#include "board/KVRBoardLayerCache.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const QColor kGrey(128, 128, 128);

// Moves the pixels of `image` by (dx, dy) within it; what moves out is lost, what comes in is stale.
void shiftInPlace(QImage& image, int dx, int dy) {
    const int w = image.width(), h = image.height();
    if (std::abs(dx) >= w || std::abs(dy) >= h) return;
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    const size_t bytes = size_t(w - std::abs(dx)) * 4;
    const int from = dx < 0 ? -dx : 0, to = dx > 0 ? dx : 0;
    auto row = [&](int y) { std::memmove(bits + y * stride + to * 4, bits + (y - dy) * stride + from * 4, bytes); };
    if (dy > 0)
        for (int y = h - 1; y >= dy; --y) row(y);
    else
        for (int y = 0; y < h + dy; ++y) row(y);
}

bool whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }
}  // namespace

void KVRBoardLayerCache::Page::paint(QPainter& p) const {
    p.fillRect(QRectF(-1e5, -1e5, 2e5, 2e5), kGrey);
    p.fillRect(QRectF(0, 0, area.width(), area.height()), Qt::white);
    if (!image.isNull()) KVRBoardPaintItem::drawPageImage(p, image);
}

KVRBoardLayerCache::KVRBoardLayerCache(KVRBoardPaintList& list, std::shared_ptr<KVRRunLoop> mainLoop,
                                       std::function<void()> repaint)
    : list_(list), mainLoop_(std::move(mainLoop)), repaint_(std::move(repaint)),
      self_(std::make_shared<KVRBoardLayerCache*>(this)) {
    if (mainLoop_) worker_ = std::make_unique<KVRBoardRenderWorker>(mainLoop_);
}

KVRBoardLayerCache::~KVRBoardLayerCache() = default;

void KVRBoardLayerCache::setPage(Page page) {
    page_ = std::move(page);
    valid_ = false;
}

void KVRBoardLayerCache::paintArea(QImage& image, const View& view, const Page& page,
                                   std::span<const std::shared_ptr<const KVRBoardPaintItem>> items, const QRegion& clip,
                                   bool onMainThread, const std::function<bool()>& cancelled) {
    QPainter p(&image);
    if (!clip.isEmpty()) p.setClipRegion(clip);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(view.origin);
    p.scale(view.factor, view.factor);
    page.paint(p);
    KVRDrawObjectRenderer::paintItems(p, items, page.image.isNull() ? nullptr : &page.image, onMainThread, cancelled);
}

const QImage& KVRBoardLayerCache::layer(const View& view) {
    work_ = {};
    const auto changes = list_.takeChanges();
    if (changes.all || !valid_ || image_.isNull()) {
        renderAll(view);
        return image_;
    }
    apply(changes);
    if (view.factor != view_.factor)
        zoomTo(view);
    else if (!(view == view_))
        scrollTo(view);
    return image_;
}

void KVRBoardLayerCache::renderAll(const View& view) {
    if (worker_) worker_->cancel();
    rendering_ = false;
    sinceRender_.clear();
    view_ = view;
    image_ = QImage(view.size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    paintArea(image_, view_, page_, list_.items(), {});
    valid_ = true;
    work_.whole = true;
    work_.drawings += list_.items().size();
}

void KVRBoardLayerCache::apply(const KVRBoardPaintList::Changes& changes) {
    const auto& items = list_.items();
    // Appended drawings are the newest: the areas other changes touched are painted again from the page
    // up without them, in one pass (a burst of records between two frames touches many areas, and a
    // drawing under several is painted once), and then the appended ones go on top of everything.
    size_t firstNew = items.size();
    for (size_t position : changes.appended) firstNew = std::min(firstNew, position);
    if (!changes.repaint.empty()) {
        QRegion region;
        for (const KVRDrawRect& area : changes.repaint) {
            if (rendering_) sinceRender_.push_back(area);
            region += deviceArea(area);
        }
        repaintDevice(region, firstNew);
    }
    std::vector<std::shared_ptr<const KVRBoardPaintItem>> top;
    for (size_t position : changes.appended)
        if (position < items.size()) {
            top.push_back(items[position]);
            if (rendering_ && items[position]->bounds()) sinceRender_.push_back(*items[position]->bounds());
        }
    if (top.empty()) return;
    work_.drawings += top.size();
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(view_.origin);
    p.scale(view_.factor, view_.factor);
    KVRDrawObjectRenderer::paintItems(p, top, page_.image.isNull() ? nullptr : &page_.image);
}

QRect KVRBoardLayerCache::deviceArea(const KVRDrawRect& r) const {
    const double f = view_.factor;
    const QRectF mapped(r.x * f + view_.origin.x(), r.y * f + view_.origin.y(), r.width * f, r.height * f);
    if (!std::isfinite(mapped.x()) || !std::isfinite(mapped.y()) || !std::isfinite(mapped.right()) ||
        !std::isfinite(mapped.bottom()))
        return image_.rect();
    // Clamped before rounding, so a far-off drawing cannot overflow an int.
    const QRectF onImage = mapped.intersected(QRectF(image_.rect()).adjusted(-2, -2, 2, 2));
    if (onImage.isEmpty()) return {};
    return onImage.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(image_.rect());
}

void KVRBoardLayerCache::repaintDevice(const QRegion& area, size_t before) {
    if (area.isEmpty()) return;
    const double f = view_.factor, pixel = 1 / f;
    std::vector<KVRDrawRect> pages;
    for (const QRect& r : area)
        pages.push_back({(r.x() - view_.origin.x()) / f - pixel, (r.y() - view_.origin.y()) / f - pixel,
                         r.width() / f + 2 * pixel, r.height() / f + 2 * pixel});
    const auto items = list_.itemsIn(pages, before);
    work_.drawings += items.size();
    paintArea(image_, view_, page_, items, area);
}

void KVRBoardLayerCache::scrollTo(const View& view) {
    const QPointF delta = view.origin - view_.origin;
    if (!whole(delta.x()) || !whole(delta.y())) {
        renderAll(view);
        return;
    }
    const QPoint shift(int(std::lround(delta.x())), int(std::lround(delta.y())));
    const QRect kept = image_.rect().translated(shift);
    if (view.size == image_.size()) {
        shiftInPlace(image_, shift.x(), shift.y());
    } else {
        QImage grown(view.size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&grown);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(shift, image_);
        p.end();
        image_ = std::move(grown);
    }
    view_ = view;
    // Only the strips that came into view are painted.
    repaintDevice(QRegion(image_.rect()).subtracted(QRegion(kept)));
}

void KVRBoardLayerCache::zoomTo(const View& view) {
    if (!worker_) {
        renderAll(view);
        return;
    }
    // At once: the page at the new zoom with the old layer scaled over it.
    QImage scaled(view.size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&scaled);
        p.translate(view.origin);
        p.scale(view.factor, view.factor);
        page_.paint(p);
        p.resetTransform();
        p.translate(view.origin);
        p.scale(view.factor / view_.factor, view.factor / view_.factor);
        p.translate(-view_.origin);
        p.drawImage(QPointF(0, 0), image_);
    }
    image_ = std::move(scaled);
    view_ = view;
    rendering_ = true;
    sinceRender_.clear();
    // The render paints the items as they are now; what changes meanwhile is painted again on its result.
    auto items = list_.items();
    std::weak_ptr<KVRBoardLayerCache*> self = self_;
    worker_->start(
        [view, page = page_, items = std::move(items)](const std::function<bool()>& cancelled) {
            QImage image(view.size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
            paintArea(image, view, page, items, {}, false, cancelled);
            return image;
        },
        [self, view](QImage image) {
            if (auto cache = self.lock()) (*cache)->renderDone(std::move(image), view);
        });
}

void KVRBoardLayerCache::renderDone(QImage image, const View& view) {
    if (!rendering_) return;
    rendering_ = false;
    image_ = std::move(image);
    view_ = view;
    QRegion changed;
    for (const KVRDrawRect& area : std::exchange(sinceRender_, {})) changed += deviceArea(area);
    repaintDevice(changed);
    if (repaint_) repaint_();
}
