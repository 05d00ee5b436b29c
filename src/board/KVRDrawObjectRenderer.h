#pragma once
// Turns drawing objects into paint items (board/KVRBoardPaintItem.h) and paints them into a QPainter: each
// stored coordinate plus the offset (the page origin in the painter's coordinates), so a scale on the
// painter gives the zoom. Hidden objects, move and removal records paint nothing; stored values are never
// changed, only clamped for painting.
#include <QFont>
#include <QPointF>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "board/KVRBoardPaintItem.h"
#include "board/KVRDrawObject.h"

class QPainter;
class KVRBoardImageSource;

class KVRDrawObjectRenderer {
public:
    using Items = std::vector<std::shared_ptr<const KVRBoardPaintItem>>;

    // Without an image source erasers paint white and pasted pictures nothing.
    explicit KVRDrawObjectRenderer(const KVRBoardImageSource* images = nullptr);

    // Main thread: reads the object and, for pictures, the image source.
    std::shared_ptr<const KVRBoardPaintItem> prepare(const KVRDrawObject& object) const;

    void paint(QPainter& painter, const KVRDrawObject& object, QPointF offset) const;
    // In list order, oldest first, skipping those that cannot reach the painter's visible area.
    void paintAll(QPainter& painter, std::span<const std::shared_ptr<KVRDrawObject>> objects, QPointF offset) const;
    // Items in page coordinates (the painter's transform places the page origin), those that cannot reach
    // the visible area skipped. Any thread, given `onMainThread` says which; `cancelled` is asked now and
    // then, and painting stops once it answers true.
    static void paintItems(QPainter& painter, std::span<const std::shared_ptr<const KVRBoardPaintItem>> items,
                           const QImage* page, bool onMainThread = true,
                           const std::function<bool()>& cancelled = nullptr);

    // The font a text box is painted in: "Arial" whatever face the block names, its size clamped.
    static QFont fontFor(const KVRDrawObjectText& text);

private:
    const KVRBoardImageSource* images_;
};
