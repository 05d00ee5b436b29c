#include "board/KVRBoardLayerCache.h"

#include <QPainter>
#include <span>

KVRBoardLayerCache::KVRBoardLayerCache(const KVRDrawObjectRenderer& renderer, Background background)
    : renderer_(renderer), background_(std::move(background)) {}

const QImage& KVRBoardLayerCache::layer(const View& view, const std::vector<std::shared_ptr<KVRDrawObject>>& objects) {
    // Appending keeps every drawing painted so far in its place, so its last one is still where it was.
    const bool appended = objects.size() >= painted_ && (painted_ == 0 || objects[painted_ - 1] == lastPainted_);
    if (!valid_ || !(view == view_) || !appended) {
        view_ = view;
        image_ = QImage(view.size, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::white);
        painted_ = 0;
        QPainter p(&image_);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(view.origin);
        p.scale(view.factor, view.factor);
        if (background_) background_(p);
        valid_ = true;
    }
    if (painted_ < objects.size()) paintFrom(painted_, objects);
    return image_;
}

void KVRBoardLayerCache::paintFrom(size_t first, const std::vector<std::shared_ptr<KVRDrawObject>>& objects) {
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(view_.origin);
    p.scale(view_.factor, view_.factor);
    renderer_.paintAll(p, std::span(objects).subspan(first), {0, 0});
    painted_ = objects.size();
    lastPainted_ = objects.back();
}
