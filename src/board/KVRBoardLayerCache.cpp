#include "board/KVRBoardLayerCache.h"

#include <QPainter>
#include <QRegion>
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
                                   std::span<const std::shared_ptr<const KVRBoardPaintItem>> items, QRect clip,
                                   bool onMainThread, const std::function<bool()>& cancelled) {
    QPainter p(&image);
    if (!clip.isEmpty()) p.setClipRect(clip);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(view.origin);
    p.scale(view.factor, view.factor);
    page.paint(p);
    KVRDrawObjectRenderer::paintItems(p, items, page.image.isNull() ? nullptr : &page.image, onMainThread, cancelled);
}

const QImage& KVRBoardLayerCache::layer(const View& view) {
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
}

void KVRBoardLayerCache::apply(const KVRBoardPaintList::Changes& changes) {
    const auto& items = list_.items();
    if (changes.repaint.empty()) {
        // Drawings appended on top of everything: painted over what is there.
        std::vector<std::shared_ptr<const KVRBoardPaintItem>> top;
        for (size_t position : changes.appended)
            if (position < items.size()) {
                top.push_back(items[position]);
                if (rendering_ && items[position]->bounds()) sinceRender_.push_back(*items[position]->bounds());
            }
        if (top.empty()) return;
        QPainter p(&image_);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(view_.origin);
        p.scale(view_.factor, view_.factor);
        KVRDrawObjectRenderer::paintItems(p, top, page_.image.isNull() ? nullptr : &page_.image);
        return;
    }
    // Appended drawings lie in the repainted areas too, or they would be painted twice.
    std::vector<KVRDrawRect> areas = changes.repaint;
    for (size_t position : changes.appended)
        if (position < items.size() && items[position]->bounds()) areas.push_back(*items[position]->bounds());
    for (const KVRDrawRect& area : areas) {
        if (rendering_) sinceRender_.push_back(area);
        repaintDevice(deviceArea(area));
    }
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

void KVRBoardLayerCache::repaintDevice(const QRect& area) {
    if (area.isEmpty()) return;
    const double f = view_.factor, pixel = 1 / f;
    const KVRDrawRect page{(area.x() - view_.origin.x()) / f - pixel, (area.y() - view_.origin.y()) / f - pixel,
                           area.width() / f + 2 * pixel, area.height() / f + 2 * pixel};
    paintArea(image_, view_, page_, list_.itemsIn(page), area);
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
    for (const QRect& strip : QRegion(image_.rect()).subtracted(QRegion(kept))) repaintDevice(strip);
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
    for (const KVRDrawRect& area : std::exchange(sinceRender_, {})) repaintDevice(deviceArea(area));
    if (repaint_) repaint_();
}
