#pragma once
// Paints drawing objects into a QPainter: each stored coordinate plus the offset (the page origin in the
// painter's coordinates), so a scale on the painter gives the zoom. Hidden objects, move and removal
// records paint nothing; stored values are never changed, only clamped for painting.
#include <QFont>
#include <QPointF>
#include <memory>
#include <span>
#include <vector>

#include "board/KVRDrawObject.h"

class QPainter;
class KVRBoardImageSource;

class KVRDrawObjectRenderer {
public:
    // Without an image source erasers paint white and pasted pictures nothing.
    explicit KVRDrawObjectRenderer(const KVRBoardImageSource* images = nullptr);

    void paint(QPainter& painter, const KVRDrawObject& object, QPointF offset) const;
    // In list order, oldest first, skipping those that cannot reach the painter's visible area.
    void paintAll(QPainter& painter, std::span<const std::shared_ptr<KVRDrawObject>> objects, QPointF offset) const;

    // The font a text box is painted in: "Arial" whatever face the block names, its size clamped.
    static QFont fontFor(const KVRDrawObjectText& text);

private:
    void paintEraserSquare(QPainter& painter, const QRectF& target, QPointF pageSource) const;
    void paintText(QPainter& painter, const KVRDrawObjectText& text, QPointF offset) const;
    void paintPicture(QPainter& painter, const KVRDrawObject& object, QPointF offset) const;

    const KVRBoardImageSource* images_;
};
