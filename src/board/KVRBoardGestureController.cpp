/*
 * Maps pointer gestures to drawing-manager records, using the tool active at the press. press sets
 * up preview_, drag updates it and sends the pieces the stroke collector hands back for pen tools,
 * and release commits the gesture and resets preview_. mouseDown_ and gestureMode_ tie the three
 * together: drag and release act only on a gesture that press started, with the same tool still
 * selected. Points are made page-relative by subtracting the drawing area's corner before they are
 * sent.
 */
#include "board/KVRBoardGestureController.h"

#include "board/KVRDrawMode.h"
#include "board/KVRDrawObjectManager.h"
#include "board/KVRDrawingTool.h"

KVRBoardGestureController::KVRBoardGestureController(std::shared_ptr<KVRDrawingTool> tool,
                                                     std::shared_ptr<KVRDrawObjectManager> manager, KVRWallClock clock,
                                                     Permission drawPermission)
    : tool_(std::move(tool)), manager_(std::move(manager)), collector_(std::move(clock)),
      drawPermission_(std::move(drawPermission)) {}

const std::string& KVRBoardGestureController::content() const { return manager_->currntDocFileName(); }

void KVRBoardGestureController::setScreenCaptureFilename(const std::string& filename) {
    screenCapture_ = filename;
    // Switching to the image tool makes the next press inside the area place the pasted picture.
    tool_->setToolEx(DrawModeImage);
}

void KVRBoardGestureController::cancel() {
    // A stroke already partly sent is closed, so that every receiver ends it too.
    if (auto piece = collector_.end()) sendPiece(preview_.mode, *piece);
    preview_ = {};
    mouseDown_ = false;
}

bool KVRBoardGestureController::press(KVRPoint p) {
    // A denied press returns before cancel, so an unfinished gesture is left as it is.
    if (!allowed()) return false;
    // A press that found the previous gesture unfinished (a release lost to a grab) starts afresh.
    cancel();
    // Cancel runs before this check, so even a press outside the area ends the previous gesture.
    if (!inside(p)) return false;
    const int64_t mode = tool_->getTool();
    gestureMode_ = mode;
    switch (mode) {
        case DrawModeImage: {
            if (screenCapture_.empty()) return false;
            manager_->putCaptureImageData(DrawModeImage, content(), page(p), screenCapture_);
            // The capture is placed only once; the tool then goes back to the pointer and the
            // listener is told.
            screenCapture_.clear();
            tool_->setToolEx(ToolPointer);
            if (toolChanged_) toolChanged_();
            return true;
        }
        case DrawModeMark: manager_->putMarkData(DrawModeMark, content(), page(p)); return true;
        case DrawModeLine:
        case DrawModeRect:
        case DrawModeRectFill:
        case DrawModeCircle:
        case DrawModeCircleFill:
        case DrawModeEraserRect:
            preview_.kind = mode == DrawModeLine ? Preview::Kind::Line : Preview::Kind::Shape;
            preview_.mode = mode;
            preview_.start = preview_.end = p;
            mouseDown_ = true;
            // Answers false because start equals end, so the preview has no extent until a drag
            // moves its end.
            return false;
        case DrawModePen:
        case DrawModeHighlightPen:
        case DrawModeEraserPen:
            // The collector works in page units, while path and pending keep view coordinates for
            // the preview.
            collector_.begin(page(p));
            preview_.kind = Preview::Kind::Stroke;
            preview_.mode = mode;
            preview_.path.assign(1, p);
            // The unsent points start with this press alone, whatever an earlier stroke left.
            preview_.pending.assign(1, p);
            mouseDown_ = true;
            return true;
        case DrawModeRemove:
        case DrawModeMove: {
            const KVRDrawRect hit = manager_->hitTestEx(p, origin());
            // Nothing under the pointer: mouseDown_ stays false, so the drag is ignored and the
            // release only cancels.
            if (hit.isEmpty()) return false;
            preview_.kind = Preview::Kind::Highlight;
            preview_.mode = mode;
            preview_.highlight = moveObjectRect_ = hit;
            moveStart_ = moveEnd_ = p;
            mouseDown_ = true;
            return true;
        }
        default: return false;
    }
}

bool KVRBoardGestureController::drag(KVRPoint p) {
    if (!allowed() || !mouseDown_ || !inside(p) || tool_->getTool() != gestureMode_) return false;
    switch (preview_.kind) {
        case Preview::Kind::Line:
        case Preview::Kind::Shape: preview_.end = p; return true;
        case Preview::Kind::Stroke:
            preview_.path.push_back(p);
            preview_.pending.push_back(p);
            if (auto piece = collector_.add(page(p))) {
                sendPiece(preview_.mode, *piece);
                // Once a piece is sent, the unsent points restart at the current point, so the
                // eraser preview continues from where that piece ended.
                preview_.pending.assign(1, p);
            }
            return true;
        case Preview::Kind::Highlight:
            if (gestureMode_ == DrawModeMove) {
                // Offsets from the original rect by the whole drag. A drag from (10,10) to (25,5)
                // shifts it by (15,-5).
                preview_.highlight = moveObjectRect_.offsetBy(p.x - moveStart_.x, p.y - moveStart_.y);
                moveEnd_ = p;
            } else {
                // Remove hit-tests again at each point, and the highlight may become empty.
                // Release then removes nothing.
                preview_.highlight = manager_->hitTestEx(p, origin());
            }
            return true;
        default: return false;
    }
}

bool KVRBoardGestureController::release(KVRPoint p) {
    if (!allowed()) return false;
    // Text is handled only on release, because press starts nothing for the text tool.
    if (tool_->getTool() == DrawModeText) {
        releaseText(p);
        return true;
    }
    if (!mouseDown_ || tool_->getTool() != gestureMode_) {
        cancel();
        return true;
    }
    mouseDown_ = false;
    const Preview done = std::move(preview_);
    preview_ = {};
    switch (done.kind) {
        case Preview::Kind::Line:
        case Preview::Kind::Shape: {
            // The quad keeps the drag's order: start corner first, end corner second, not
            // normalised.
            const KVRPoint a = page(done.start), b = page(done.end);
            const KVRDrawQuad quad{a.x, a.y, b.x, b.y};
            if (done.kind == Preview::Kind::Line)
                manager_->putLineData(done.mode, content(), quad);
            else
                manager_->putRectData(done.mode, content(), quad);
            break;
        }
        case Preview::Kind::Stroke:
            if (auto piece = collector_.end()) sendPiece(done.mode, *piece);
            break;
        case Preview::Kind::Highlight:
            if (done.highlight.isEmpty()) break;
            if (done.mode == DrawModeMove)
                manager_->move(moveEnd_.x - moveStart_.x, moveEnd_.y - moveStart_.y);
            else
                manager_->removeEx();
            break;
        default: break;
    }
    return true;
}

void KVRBoardGestureController::releaseText(KVRPoint p) {
    if (!textBox_) return;
    if (auto input = textBox_->takeText()) {
        if (!input->text.empty()) {
            const KVRDrawRect& f = input->frame;
            // Only the corner is converted to page units; width and height are the same in both
            // systems.
            const KVRPoint topLeft = page({f.x, f.y});
            manager_->putTextData(DrawModeText, content(),
                                  {topLeft.x, topLeft.y, topLeft.x + f.width, topLeft.y + f.height}, input->faceName,
                                  input->pointSize, input->color, input->text);
        }
        // The click that finishes a text only finishes it: a new box would be left open and empty.
        return;
    }
    // A box opens only when none held text, so every other click inside the area opens one.
    if (inside(p)) textBox_->openAt(p);
}

void KVRBoardGestureController::sendPiece(int64_t mode, const KVRStrokeCollector::Piece& piece) {
    // Each piece carries the collector's current objectIdx and its own last flag.
    manager_->putPenData(mode, content(), piece.points, collector_.objectIdx(), piece.last);
}
