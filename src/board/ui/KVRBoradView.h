#pragma once
// The board view: the shown page with every drawing on it, and the pointer input of the current tool.
// Its coordinates are page units; it is sized and painted scaled by the layout's factor, so a mouse
// position divided by the factor is a board point. Committed drawings come from the layer cache, the
// gesture's preview is painted over them. Main thread only.
#include <QImage>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "board/KVRBoardGestureController.h"
#include "board/KVRBoardImageSource.h"
#include "board/KVRBoardLayerCache.h"
#include "board/KVRBoardLayout.h"
#include "board/KVRBoardPaintList.h"
#include "board/KVRDrawObjectRenderer.h"
#include "platform/KVRRunLoop.h"

class KVRBoardInputTextField;

// One painted frame of the board view: the drawings of the shown page, what the layer painted for the
// frame (KVRBoardLayerCache::Work) and how long the frame's painting took.
struct KVRBoardFrame {
    size_t drawings = 0;
    size_t painted = 0;
    bool whole = false;
    std::chrono::microseconds took{0};
};
class KVRDrawObjectManager;
class KVRDrawingTool;
class QToolButton;

class KVRBoradView : public QWidget, public KVRBoardImageSource, public KVRBoardTextBox {
    Q_OBJECT
public:
    static constexpr double kWhiteboardWidth = 826;
    static constexpr double kWhiteboardHeight = 1143;

    struct Parts {
        std::shared_ptr<KVRDrawingTool> tool;
        std::shared_ptr<KVRDrawObjectManager> manager;
        std::function<bool()> drawPermission;
        KVRWallClock clock;
        // Fetches a pasted picture by its file name off the main thread; `done` runs on the main thread
        // with its local path, or nothing when it could not be had. Without it pictures never show.
        std::function<void(const std::string& fileName, std::function<void(std::optional<std::string>)> done)>
            fetchImage;
        // The main thread's loop: a zoom change renders in the background and comes back through it.
        // Without it a zoom change renders at once.
        std::shared_ptr<KVRRunLoop> runLoop;
    };

    KVRBoradView(Parts parts, QWidget* parent = nullptr);
    ~KVRBoradView() override;

    // Shows a page of the drawing manager's current content: a document page's image, or a null
    // image for a whiteboard page (white, 826 × 1143).
    void setPageImage(const QImage& image);
    void clearContent();
    bool hasContent() const { return hasContent_; }
    // Lays the page out for the visible size (device pixels) at the drawing tool's zoom and resizes.
    void calc(QSize visible);
    const KVRBoardLayout& boardLayout() const { return layout_; }
    double getFactor() const { return layout_.factor; }
    std::string getFileName() const;
    bool isHasDrawPermission() const { return parts_.drawPermission && parts_.drawPermission(); }
    // Paints every drawing again. The store's own changes need no call: the view follows them.
    void drawingsChanged();
    // The tool changed: the gesture under way ends and an open text box is discarded.
    void changedTool();
    QCursor getCuosor() const;
    KVRBoardGestureController& gestures() { return gestures_; }
    void resetInputText();
    // The drawing area (the page with its margin) and its drawings at the current zoom; a null image when
    // nothing is shown.
    QImage snapshot() const;
    // Writes the snapshot as PNG to `path`, ".png" added when it has no extension; false on failure.
    bool saveContent(const std::string& path) const;

    // KVRBoardImageSource.
    const QImage* pageImage() const override { return page_.isNull() ? nullptr : &page_; }
    // A pasted picture once loaded; asking for one not yet asked for starts its fetch. A failure is
    // kept, so a missing picture is asked for once, not at every paint.
    const QImage* drawingImage(const std::string& fileName) const override;
    // An image record arrived for the shown page: its picture is fetched now, or sized if loaded.
    void imageRecordArrived();
    // KVRBoardTextBox.
    std::optional<KVRBoardTextInput> takeText() override;
    void openAt(KVRPoint point) override;

signals:
    // A tool change made by the view itself (the paste tool going back to the pointer).
    void toolChangedByView();
    // After each frame painted with a page shown.
    void framePainted(const KVRBoardFrame& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    KVRPoint toBoard(const QPointF& widgetPoint) const;
    void afterGesture(bool repaint);
    KVRBoardLayerCache::Page pageBackground() const;
    void placeTextBox();
    void chooseFont();
    void chooseColor();
    void requestImage(const std::string& fileName) const;
    void imageFetched(const std::string& fileName, const std::optional<std::string>& path);
    // Loaded pictures give their image records their size, which is what a hit test finds.
    void sizeImageObjects(const std::string* onlyFile);

    Parts parts_;
    KVRDrawObjectRenderer renderer_;
    KVRBoardPaintList paintList_;
    KVRBoardLayerCache cache_;
    KVRBoardGestureController gestures_;
    KVRBoardLayout layout_;
    QImage page_;
    QSizeF pageSize_{kWhiteboardWidth, kWhiteboardHeight};
    bool hasContent_ = false;

    KVRBoardInputTextField* textFieldInput_ = nullptr;
    QToolButton* buttonFont_ = nullptr;
    QToolButton* buttonColor_ = nullptr;
    KVRPoint pointTextStart_;
    QColor textColor_ = Qt::black;

    struct Picture {
        enum State { Pending, Loaded, Failed } state = Pending;
        QImage image;
    };
    mutable std::map<std::string, Picture> pictures_;
};
