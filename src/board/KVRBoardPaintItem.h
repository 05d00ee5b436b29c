#pragma once
// One drawing made ready to paint: its geometry already turned into what QPainter takes, its pen, and the
// page area it can paint into. Items never change once made (a change to the drawing makes a new item),
// so a render on another thread can paint the same items the main thread paints. Coordinates are page
// coordinates; the painter's transform places the page origin and applies the zoom.
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "board/KVRDrawRect.h"

class QPainter;

class KVRBoardPaintItem {
public:
    enum class Kind { Nothing, Rect, FilledRect, Ellipse, Line, Polyline, EraserSquares, Text, Picture };

    // `page` is the document page image that erasers repaint from (null on a whiteboard). Text is laid out
    // once for the main thread; `onMainThread` false lays it out afresh, since a font's glyph caches
    // belong to the thread that made them.
    // `area`, when given, is what the painter can reach (page coordinates): a long stroke then strokes
    // only its segments near it, which is where a strip or a repainted area spends its time.
    void paint(QPainter& painter, const QImage* page, bool onMainThread = true, const QRectF* area = nullptr) const;

    // A picture at `target` (page coordinates) drawn onto whole device pixels, so that where it lands does
    // not depend on the scroll position: a scrolled layer then equals one painted afresh.
    static void drawSnapped(QPainter& painter, const QRectF& target, const QImage& image);
    // The document page's image at its place, (10, 10) in page coordinates, one pixel per page unit.
    static void drawPageImage(QPainter& painter, const QImage& page);

    Kind kind() const { return kind_; }
    // Every pixel the item paints lies inside, before antialiasing's last device pixel; nothing when it
    // paints nothing.
    const std::optional<KVRDrawRect>& bounds() const { return bounds_; }
    // Same colour, width and opacity: an extended stroke then repaints only its new part.
    bool sameStyle(const KVRBoardPaintItem& other) const;
    // How far past its points a stroked item can paint.
    double reach() const { return reach_; }

private:
    friend class KVRDrawObjectRenderer;
    void paintEraser(QPainter& painter, const QRectF& square, const QImage* page) const;
    void paintText(QPainter& painter, bool onMainThread) const;
    void paintPolyline(QPainter& painter, const QRectF* area) const;
    // Lines wrapped inside the box, the last one the first that reaches below it (clipped when painted).
    static QList<QGlyphRun> layOutText(const QString& text, const QFont& font, double width, double height);

    Kind kind_ = Kind::Nothing;
    std::optional<KVRDrawRect> bounds_;
    double reach_ = 0;
    QPen pen_;
    QColor fill_;
    bool filled_ = false;
    double opacity_ = 1;
    QRectF rect_;
    QLineF line_;
    QPolygonF polygon_;
    std::vector<QRectF> squares_;
    QString text_;
    QFont font_;
    QList<QGlyphRun> glyphs_;
    QImage picture_;
};
