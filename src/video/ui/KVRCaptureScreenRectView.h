#pragma once
// The photograph shown for selection: a drag draws a rounded-rectangle outline, and on release the part
// inside is taken from what the view shows (scaled as shown, at the screen's pixel density) and written
// as a PNG capture file. A click or a sliver keeps the user selecting. Main thread.
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "video/KVRCaptureRect.h"

class KVRCaptureScreenRectView : public QWidget {
    Q_OBJECT
public:
    using Saved = std::function<void(const std::optional<std::string>& path)>;
    static constexpr qreal kPenWidth = 2;
    static constexpr qreal kCornerRadius = 6;

    // `folder` (ending in '/') receives the capture files; `saved` hears of each save, written or not.
    KVRCaptureScreenRectView(std::string folder, Saved saved, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

    void startFocusRect(QPointF point);
    void moveFocusRect(QPointF point);
    void upFocusRect(QPointF point);
    // Writes the rectangle (view coordinates) as a capture file and reports it; false when none was written.
    bool save(const KVRCaptureRect& rect);

    const QPainterPath& outline() const { return penDrawPath; }
    const std::optional<std::string>& filename() const { return captureFilename; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string folder_;
    Saved saved_;
    QImage image_;
    QPainterPath penDrawPath;
    QPointF pointStart, pointEnd;
    bool dragging_ = false;
    std::optional<std::string> captureFilename;
};
