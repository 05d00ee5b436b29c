#pragma once
// The base of every typed drawing object: identity, owner, geometry, colours and the shown flag, and the
// operations that every kind shares (move, bounding box, hit test). Main thread only, no lock.
#include <cstdint>
#include <optional>
#include <string>

#include "app/KVRColor.h"
#include "app/KVRPoint.h"
#include "board/KVRDrawRect.h"

class KVRDrawObjectBase {
public:
    virtual ~KVRDrawObjectBase() = default;

    int64_t objectIdx() const { return objectIdx_; }
    void setObjectIdx(int64_t idx) { objectIdx_ = idx; }
    const std::string& ownerID() const { return ownerID_; }
    void setOwnerID(std::string owner) { ownerID_ = std::move(owner); }
    const KVRDrawRect& getRect() const { return rect_; }
    void setRect(const KVRDrawRect& r) { rect_ = r; }
    bool isFill() const { return isFill_; }
    void setFill(bool fill) { isFill_ = fill; }
    const KVRColor& getLineColor() const { return lineColor_; }
    void setLineColor(const KVRColor& c) { lineColor_ = c; }
    const KVRColor& getBrushColor() const { return brushColor_; }
    void setBrushColor(const KVRColor& c) { brushColor_ = c; }
    double getLineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    KVRPoint getStartPoint() const { return pointStart_; }
    KVRPoint getEndPoint() const { return pointEnd_; }
    void setPoint(KVRPoint start, KVRPoint end) {
        pointStart_ = start;
        pointEnd_ = end;
    }
    bool isMask() const { return isMask_; }
    void setMask(bool mask) { isMask_ = mask; }
    bool isShow() const { return isShow_; }
    void setShow(bool show) { isShow_ = show; }
    const std::string& getTextString() const { return textString_; }
    void setTextString(std::string text) { textString_ = std::move(text); }

    // Adds (dx, dy) to both points and the origin of the rectangle.
    virtual void moveObject(int32_t dx, int32_t dy);
    // The area the object covers in page coordinates, shown or not; nothing for kinds without one.
    virtual std::optional<KVRDrawRect> boundingBox() const { return rect_; }
    // Kinds the selection tools can pick.
    virtual bool isHittable() const { return true; }

    // The hit rectangle in board view coordinates when `point` lies on it, else an empty rectangle. A
    // rectangle without width or height (a horizontal line, a dot) is widened by max(lineWidth / 2, 3)
    // in that direction so it can still be picked.
    KVRDrawRect hitTestEx(KVRPoint point, KVRPoint offset) const;
    // The rectangle hitTestEx tests, before the point test; empty for hidden and unhittable objects.
    KVRDrawRect hitRect(KVRPoint offset) const;

    static bool hitTest(KVRPoint point, const KVRDrawRect& rect) { return rect.contains(point.x, point.y); }

protected:
    int64_t objectIdx_ = -1;
    std::string ownerID_;
    KVRDrawRect rect_;
    bool isFill_ = false;
    KVRColor lineColor_{1, 1, 1, 1};
    KVRColor brushColor_{0, 0, 0, 1};
    double lineWidth_ = 1.0;
    KVRPoint pointStart_;
    KVRPoint pointEnd_;
    bool isMask_ = false;
    bool isShow_ = true;
    std::string textString_;
};
