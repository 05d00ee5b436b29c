#pragma once
// The local drawing settings: current tool (a draw mode or 0 for the pointer), line width 1 to 7, pen
// colour and zoom index. Shapes, lines and strokes take colour and width from here when they are sent.
#include <algorithm>
#include <cstdint>

#include "app/KVRColor.h"

class KVRDrawingTool {
public:
    int64_t getTool() const { return tool_; }
    void setToolEx(int64_t tool) { tool_ = tool; }
    int64_t getLineWidth() const { return lineWidth_; }
    void setLineWidth(int64_t width) { lineWidth_ = std::clamp<int64_t>(width, 1, 7); }
    const KVRColor& getPenColor() const { return colorPen_; }
    void setPenColor(const KVRColor& color) { colorPen_ = color; }
    int64_t getZoom() const { return zoomIndex_; }
    void setZoomIndex(int64_t index) { zoomIndex_ = index; }

private:
    int64_t tool_ = 0;
    int64_t lineWidth_ = 2;
    KVRColor colorPen_{0, 0, 0, 1};
    int64_t zoomIndex_ = 7;
};
