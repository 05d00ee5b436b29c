#pragma once
// Where the page lies in the board view and at what zoom. All rectangles are in page units (the view
// is painted scaled by the factor); the drawing area is the page plus a margin, centred in the visible
// area when it is smaller than that.
#include <cstdint>

#include "app/KVRPoint.h"
#include "board/KVRDrawRect.h"

struct KVRBoardLayout {
    static constexpr double kMargin = 20;     // around the page, for the fit and centring sums
    static constexpr double kAreaExtra = 25;  // the drawing area's size beyond the page
    static constexpr double kPageInset = 10;  // the page image's place inside the drawing area

    double factor = 1;
    KVRPoint pointContent;           // the drawing area's origin
    KVRDrawRect drawBackgroundRect;  // the drawing area; its origin is the page origin of the drawings
    KVRDrawRect drawContentRect;     // where the page image goes

    bool operator==(const KVRBoardLayout&) const = default;

    // The board view's extent in page units: from (0, 0) to the drawing area's far corner.
    double viewWidth() const { return drawBackgroundRect.x + drawBackgroundRect.width; }
    double viewHeight() const { return drawBackgroundRect.y + drawBackgroundRect.height; }

    // Lays a page of W × H out in a visible area of Vw × Vh (device pixels) at the zoom of that index.
    // A page or visible size that is not positive leaves `previous` as it is: nothing sensible can be
    // fitted into it, and a zero factor would divide by zero later.
    static KVRBoardLayout calc(const KVRBoardLayout& previous, double pageWidth, double pageHeight, int64_t zoomIndex,
                               double visibleWidth, double visibleHeight);
};
