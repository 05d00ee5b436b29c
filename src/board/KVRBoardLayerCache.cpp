#include "board/KVRBoardLayerCache.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>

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

KVRBoardLayerCache::Frame KVRBoardLayerCache::layer(const View& view) {
    work_ = {};
    const auto changes = list_.takeChanges();
    if (changes.all || !valid_ || image_.isNull()) {
        renderAll(view);
    } else {
        apply(changes);
        if (view.factor != view_.factor)
            zoomTo(view);
        else if (!(view == view_))
            scrollTo(view);
        paintWindow();
    }
    startMargin();
    return {&image_, window()};
}

KVRBoardLayerCache::View KVRBoardLayerCache::imageView() const {
    return {image_.size(), view_.factor, view_.origin + QPointF(at_)};
}

void KVRBoardLayerCache::frame(const View& view, QPoint heading) {
    // A third of the view's shorter side each way: a few wheel steps, and not much more memory.
    const int margin = std::clamp(std::min(view.size.width(), view.size.height()) / 3, 64, 256);
    const QSize size = view.size.expandedTo({1, 1}) + QSize(2 * margin, 2 * margin);
    if (image_.size() != size) image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    view_ = view;
    // A scroll that left the image goes on the same way: most of the margin lies ahead of it.
    const auto lean = [margin](int towards) { return towards > 0 ? -margin / 2 : towards < 0 ? margin / 2 : 0; };
    at_ = QPoint(margin + lean(heading.x()), margin + lean(heading.y()));
    painted_ = {};
    ++frames_;
    // A margin rendered for the old image is of no use; a zoom render restarts when it arrives.
    if (job_ == Job::Margin) {
        worker_->cancel();
        job_ = Job::None;
    }
}

void KVRBoardLayerCache::renderAll(const View& view) {
    if (worker_) worker_->cancel();
    job_ = Job::None;
    sinceRender_.clear();
    frame(view);
    valid_ = true;
    work_.whole = true;
    paintWindow();
}

void KVRBoardLayerCache::paintWindow() {
    const QRegion missing = QRegion(window()).subtracted(painted_);
    if (missing.isEmpty()) return;
    repaintDevice(missing);
    painted_ += missing;
}

void KVRBoardLayerCache::apply(const KVRBoardPaintList::Changes& changes) {
    const auto& items = list_.items();
    // Appended drawings are the newest: the areas other changes touched are painted again from the page
    // up without them, in one pass (a burst of records between two frames touches many areas, and a
    // drawing under several is painted once), and then the appended ones go on top of everything.
    // What is not painted yet gets everything when it is.
    size_t firstNew = items.size();
    for (size_t position : changes.appended) firstNew = std::min(firstNew, position);
    if (!changes.repaint.empty()) {
        QRegion region;
        for (const KVRDrawRect& area : changes.repaint) {
            if (job_ != Job::None) sinceRender_.push_back(area);
            region += deviceArea(area);
        }
        repaintDevice(region.intersected(painted_), firstNew);
    }
    std::vector<std::shared_ptr<const KVRBoardPaintItem>> top;
    for (size_t position : changes.appended)
        if (position < items.size()) {
            top.push_back(items[position]);
            if (job_ != Job::None && items[position]->bounds()) sinceRender_.push_back(*items[position]->bounds());
        }
    if (top.empty()) return;
    work_.drawings += top.size();
    QPainter p(&image_);
    p.setClipRegion(painted_);
    p.setRenderHint(QPainter::Antialiasing);
    const View at = imageView();
    p.translate(at.origin);
    p.scale(at.factor, at.factor);
    KVRDrawObjectRenderer::paintItems(p, top, page_.image.isNull() ? nullptr : &page_.image);
}

QRect KVRBoardLayerCache::deviceArea(const KVRDrawRect& r) const {
    const View at = imageView();
    const double f = at.factor;
    const QRectF mapped(r.x * f + at.origin.x(), r.y * f + at.origin.y(), r.width * f, r.height * f);
    if (!std::isfinite(mapped.x()) || !std::isfinite(mapped.y()) || !std::isfinite(mapped.right()) ||
        !std::isfinite(mapped.bottom()))
        return image_.rect();
    // Clamped before rounding, so a far-off drawing cannot overflow an int.
    const QRectF onImage = mapped.intersected(QRectF(image_.rect()).adjusted(-2, -2, 2, 2));
    if (onImage.isEmpty()) return {};
    return onImage.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(image_.rect());
}

KVRBoardPaintList::Items KVRBoardLayerCache::itemsFor(const View& at, const QRegion& area, size_t before) const {
    const double f = at.factor, pixel = 1 / f;
    std::vector<KVRDrawRect> pages;
    for (const QRect& r : area)
        pages.push_back({(r.x() - at.origin.x()) / f - pixel, (r.y() - at.origin.y()) / f - pixel,
                         r.width() / f + 2 * pixel, r.height() / f + 2 * pixel});
    return list_.itemsIn(pages, before);
}

std::optional<KVRBoardLayerCache::Halves> KVRBoardLayerCache::halves(const View& at, const QRegion& area,
                                                                     size_t before) const {
    const QRect bounds = area.boundingRect();
    if (area.rectCount() > 1 || qint64(bounds.width()) * bounds.height() < kSplitArea) return std::nullopt;
    Halves h;
    h.upper = QRect(bounds.topLeft(), QSize(bounds.width(), bounds.height() / 2));
    h.lower = QRect(QPoint(bounds.left(), h.upper.bottom() + 1), bounds.bottomRight());
    h.upperItems = itemsFor(at, QRegion(h.upper), before);
    h.lowerItems = itemsFor(at, QRegion(h.lower), before);
    return h;
}

void KVRBoardLayerCache::paintHalves(QImage& image, const View& at, const Page& page, const Halves& h,
                                     bool onMainThread, const std::function<bool()>& cancelled) {
    // The lower half on another thread into an image of its own at the same geometry, so its pixels are
    // those a paint in place gives, and copied in.
    QImage other(image.size(), image.format());
    auto painting = std::async(std::launch::async,
                               [&] { paintArea(other, at, page, h.lowerItems, QRegion(h.lower), false, cancelled); });
    paintArea(image, at, page, h.upperItems, QRegion(h.upper), onMainThread, cancelled);
    painting.get();
    const size_t bytes = size_t(h.lower.width()) * 4;
    for (int y = h.lower.top(); y <= h.lower.bottom(); ++y)
        std::memcpy(image.scanLine(y) + h.lower.left() * 4, other.constScanLine(y) + h.lower.left() * 4, bytes);
}

void KVRBoardLayerCache::repaintDevice(const QRegion& area, size_t before) {
    if (area.isEmpty()) return;
    const View at = imageView();
    // A large area (the view after a page change or clear-all) is painted in two halves at once.
    if (const auto h = halves(at, area, before)) {
        work_.drawings += h->upperItems.size() + h->lowerItems.size();
        paintHalves(image_, at, page_, *h);
        return;
    }
    const auto items = itemsFor(at, area, before);
    work_.drawings += items.size();
    paintArea(image_, at, page_, items, area);
}

void KVRBoardLayerCache::scrollTo(const View& view) {
    const QPointF delta = view.origin - view_.origin;
    if (!whole(delta.x()) || !whole(delta.y())) {
        renderAll(view);
        return;
    }
    // The page stays where it is in the image; the view moves over it the other way.
    const QPoint shift(int(std::lround(delta.x())), int(std::lround(delta.y())));
    const QPoint at = at_ - shift;
    heading_ = -shift;
    if (view.size == view_.size && image_.rect().contains(QRect(at, view.size))) {
        at_ = at;
        view_ = view;
        return;
    }
    // The view would leave the image: a new image around it, keeping what the old one holds there.
    const QPoint oldOrigin = at;
    const QRegion kept = painted_;
    const bool sameSize = view.size == view_.size;
    QImage old = sameSize ? QImage() : image_;
    frame(view, heading_);
    const QPoint move = at_ - oldOrigin;
    if (sameSize) {
        shiftInPlace(image_, move.x(), move.y());
    } else {
        QPainter p(&image_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(move, old);
    }
    painted_ = kept.translated(move).intersected(image_.rect());
}

void KVRBoardLayerCache::zoomTo(const View& view) {
    if (!worker_) {
        renderAll(view);
        return;
    }
    // At once: the page at the new zoom with the old layer scaled over it.
    const View before = imageView();
    QImage old = image_;
    frame(view);
    const View after = imageView();
    {
        QPainter p(&image_);
        p.translate(after.origin);
        p.scale(after.factor, after.factor);
        page_.paint(p);
        p.resetTransform();
        p.translate(after.origin);
        p.scale(after.factor / before.factor, after.factor / before.factor);
        p.translate(-before.origin);
        p.drawImage(QPointF(0, 0), old);
    }
    painted_ = image_.rect();
    startZoomRender();
}

void KVRBoardLayerCache::startZoomRender() {
    job_ = Job::Zoom;
    sinceRender_.clear();
    // The render paints the visible area with the items as they are now; what changes meanwhile is
    // painted again on its result.
    const View at = imageView();
    const QRect shown = window();
    auto split = halves(at, QRegion(shown));
    auto items = split ? KVRBoardPaintList::Items{} : itemsFor(at, QRegion(shown));
    std::weak_ptr<KVRBoardLayerCache*> self = self_;
    worker_->start(
        [at, shown, page = page_, items = std::move(items),
         split = std::move(split)](const std::function<bool()>& cancelled) {
            QImage image(at.size, QImage::Format_ARGB32_Premultiplied);
            if (split)
                paintHalves(image, at, page, *split, false, cancelled);
            else
                paintArea(image, at, page, items, QRegion(shown), false, cancelled);
            return image;
        },
        [self, shown, frame = frames_](QImage image) {
            if (auto cache = self.lock()) (*cache)->renderDone(std::move(image), shown, frame);
        });
}

void KVRBoardLayerCache::renderDone(QImage image, const QRect& shown, uint64_t frame) {
    if (job_ != Job::Zoom) return;
    job_ = Job::None;
    // The view left the image the render was for: render again where it is now, over the stand-in.
    if (frame != frames_) {
        startZoomRender();
        return;
    }
    image_ = std::move(image);
    painted_ = QRegion(shown);
    QRegion changed;
    for (const KVRDrawRect& area : std::exchange(sinceRender_, {})) changed += deviceArea(area);
    repaintDevice(changed.intersected(painted_));
    // Scrolled meanwhile: what came into view is painted now, the margin in the background.
    paintWindow();
    startMargin();
    if (repaint_) repaint_();
}

void KVRBoardLayerCache::startMargin() {
    if (!worker_ || job_ != Job::None) return;
    const QRegion missing = QRegion(image_.rect()).subtracted(painted_);
    if (missing.isEmpty()) return;
    // One slice at a time, the nearest to the view first and of those the one the scroll heads for, so
    // that a steady scroll finds the next strip painted and a change of direction waits for one slice.
    constexpr int kSlice = 128;
    const QRect shown = window();
    QRect next;
    std::pair<bool, int> best{true, INT_MAX};
    for (const QRect& r : missing) {
        const bool across = r.width() >= r.height();
        for (int from = 0; from < (across ? r.height() : r.width()); from += kSlice) {
            const QRect slice = across ? QRect(r.x(), r.y() + from, r.width(), std::min(kSlice, r.height() - from))
                                       : QRect(r.x() + from, r.y(), std::min(kSlice, r.width() - from), r.height());
            const QPoint apart = slice.center() - shown.center();
            const int gap = std::max({shown.left() - slice.right(), slice.left() - shown.right(),
                                      shown.top() - slice.bottom(), slice.top() - shown.bottom(), 0});
            const std::pair<bool, int> score{QPoint::dotProduct(apart, heading_) <= 0, gap};
            if (score < best) best = score, next = slice;
        }
    }
    job_ = Job::Margin;
    sinceRender_.clear();
    const View at = imageView();
    const auto items = itemsFor(at, QRegion(next));
    std::weak_ptr<KVRBoardLayerCache*> self = self_;
    worker_->start(
        [at, next, page = page_, items](const std::function<bool()>& cancelled) {
            // The whole image's geometry, so the slice's pixels are those a paint in place gives.
            QImage image(at.size, QImage::Format_ARGB32_Premultiplied);
            paintArea(image, at, page, items, QRegion(next), false, cancelled);
            return image;
        },
        [self, next, frame = frames_](QImage image) {
            if (auto cache = self.lock()) (*cache)->marginDone(image, next, frame);
        });
}

void KVRBoardLayerCache::marginDone(const QImage& image, const QRect& area, uint64_t frame) {
    if (job_ != Job::Margin) return;
    job_ = Job::None;
    if (frame != frames_) return;
    // What a scroll painted meanwhile is current already; the rest comes from the result.
    const QRegion fresh = QRegion(area).subtracted(painted_);
    QPainter p(&image_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : fresh) p.drawImage(r.topLeft(), image, r);
    p.end();
    painted_ += fresh;
    QRegion changed;
    for (const KVRDrawRect& changedArea : std::exchange(sinceRender_, {})) changed += deviceArea(changedArea);
    repaintDevice(changed.intersected(fresh));
    startMargin();
}
