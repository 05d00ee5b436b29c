/*
 * Moves an object's points and rectangle, and builds the widened, offset rectangle that hitTestEx
 * then tests the point against.
 */
#include "board/KVRDrawObjectBase.h"

#include <algorithm>

void KVRDrawObjectBase::moveObject(int32_t dx, int32_t dy) {
    pointStart_.x += dx;
    pointStart_.y += dy;
    pointEnd_.x += dx;
    pointEnd_.y += dy;
    rect_.x += dx;
    rect_.y += dy;
}

KVRDrawRect KVRDrawObjectBase::hitRect(KVRPoint offset) const {
    if (!isShow_ || !isHittable()) return {};
    auto box = boundingBox();
    if (!box) return {};
    KVRDrawRect r = box->offsetBy(offset.x, offset.y);
    // lineWidth 10 pads by 5, so a zero-width box at x = 40 becomes x = 35, width 10; any line
    // width under 6 pads by 3.
    const double grow = std::max(lineWidth_ / 2, 3.0);
    if (!(r.width > 0)) {
        r.x -= grow;
        r.width = 2 * grow;
    }
    if (!(r.height > 0)) {
        r.y -= grow;
        r.height = 2 * grow;
    }
    return r;
}

KVRDrawRect KVRDrawObjectBase::hitTestEx(KVRPoint point, KVRPoint offset) const {
    const KVRDrawRect r = hitRect(offset);
    if (r.isEmpty() || !hitTest(point, r)) return {};
    return r;
}
