#pragma once
// Turns the pointer's press, drag and release on the board into draw records for the current tool.
// Points come in board view coordinates (page units); what is sent is relative to the page origin, the
// drawing area's top-left corner. It also keeps what the view paints over the committed drawings while
// a gesture lasts (the preview). Main thread only, like the drawing manager it sends through.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/KVRColor.h"
#include "app/KVRPoint.h"
#include "board/KVRDrawRect.h"
#include "board/KVRStrokeCollector.h"

class KVRDrawingTool;
class KVRDrawObjectManager;

// What a text box holds when the text tool commits it; the frame is in board view coordinates.
struct KVRBoardTextInput {
    KVRDrawRect frame;
    std::string faceName;
    double pointSize = 0;
    KVRColor color{0, 0, 0, 1};
    std::string text;
};

// The text box the view shows for the text tool.
class KVRBoardTextBox {
public:
    virtual ~KVRBoardTextBox() = default;
    // Empties and closes the box; its contents when it was open and held text.
    virtual std::optional<KVRBoardTextInput> takeText() = 0;
    virtual void openAt(KVRPoint point) = 0;
};

class KVRBoardGestureController {
public:
    struct Preview {
        enum class Kind { None, Stroke, Line, Shape, Highlight };
        Kind kind = Kind::None;
        int64_t mode = 0;
        std::vector<KVRPoint> path;     // the stroke so far (board view coordinates)
        std::vector<KVRPoint> pending;  // stroke points not yet sent: the eraser paints these
        KVRPoint start, end;            // line and shape
        KVRDrawRect highlight;          // move and delete
    };
    using Permission = std::function<bool()>;

    KVRBoardGestureController(std::shared_ptr<KVRDrawingTool> tool, std::shared_ptr<KVRDrawObjectManager> manager,
                              KVRWallClock clock, Permission drawPermission);

    // The drawing area in board view coordinates; presses outside it start nothing.
    void setDrawArea(const KVRDrawRect& area) { area_ = area; }
    void setTextBox(KVRBoardTextBox* box) { textBox_ = box; }
    // A pasted image waits here until a press inside the drawing area places it.
    void setScreenCaptureFilename(const std::string& filename);
    const std::string& screenCaptureFilename() const { return screenCapture_; }
    // Called after the paste tool puts the pointer tool back.
    void setToolChanged(std::function<void()> changed) { toolChanged_ = std::move(changed); }

    // Each answers whether the board needs repainting.
    bool press(KVRPoint point);
    bool drag(KVRPoint point);
    bool release(KVRPoint point);
    // The tool changed: the gesture under way ends; only a stroke's collected rest is still sent.
    void cancel();

    const Preview& preview() const { return preview_; }
    int64_t strokeCounter() const { return collector_.counter(); }

private:
    KVRPoint origin() const { return {area_.x, area_.y}; }
    KVRPoint page(KVRPoint p) const { return {p.x - area_.x, p.y - area_.y}; }
    bool inside(KVRPoint p) const { return area_.contains(p.x, p.y); }
    bool allowed() const { return drawPermission_ && drawPermission_(); }
    const std::string& content() const;
    void sendPiece(int64_t mode, const KVRStrokeCollector::Piece& piece);
    void releaseText(KVRPoint point);

    std::shared_ptr<KVRDrawingTool> tool_;
    std::shared_ptr<KVRDrawObjectManager> manager_;
    KVRStrokeCollector collector_;
    Permission drawPermission_;
    KVRBoardTextBox* textBox_ = nullptr;
    std::function<void()> toolChanged_;
    KVRDrawRect area_;
    std::string screenCapture_;

    Preview preview_;
    bool mouseDown_ = false;
    int64_t gestureMode_ = 0;  // the tool the press was made with; a tool change mid-gesture ends it
    KVRPoint moveStart_, moveEnd_;
    KVRDrawRect moveObjectRect_;
};
