#pragma once
// Paints a gesture's preview over the committed drawings, in board view coordinates (page units, the
// painter scaled by the zoom): the stroke so far, the line or shape being dragged, the eraser's unsent
// squares, the rectangular eraser's area, the move or delete highlight.
#include "board/KVRBoardGestureController.h"

class QPainter;
class KVRDrawingTool;

namespace KVRBoardPreviewPainter {
void paint(QPainter& painter, const KVRBoardGestureController::Preview& preview, const KVRDrawingTool& tool);
}
