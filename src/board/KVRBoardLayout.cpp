/*
 * Computes the zoom factor and the page's placement for the board view. A fit mode derives the
 * factor from the visible size, and a fixed mode takes it from the zoom table. Whichever axis then
 * falls short of the visible area is centred, and both rectangles follow from the clamped origin.
 */
#include "board/KVRBoardLayout.h"

#include <algorithm>

#include "board/KVRBoardZoom.h"

KVRBoardLayout KVRBoardLayout::calc(const KVRBoardLayout& previous, double w, double h, int64_t zoomIndex, double vw,
                                    double vh) {
    // Negated comparisons also send a NaN size back to `previous`, since every comparison with NaN
    // is false.
    if (!(w > 0) || !(h > 0) || !(vw > 0) || !(vh > 0)) return previous;
    const double aw = w + kMargin;
    const double ah = h + kMargin;
    KVRBoardLayout out;
    const auto centreX = [&] {
        // The unused device pixels are halved and then divided by the factor, because the origin
        // is in page units.
        if (out.factor * aw < vw) out.pointContent.x = (vw - out.factor * aw) / 2 / out.factor;
    };
    const auto centreY = [&] {
        if (out.factor * ah < vh) out.pointContent.y = (vh - out.factor * ah) / 2 / out.factor;
    };
    const auto& zoom = KVRBoardZoom::entry(zoomIndex);
    auto mode = zoom.mode;
    if (mode == KVRBoardZoom::Mode::FitPage)
        mode = h * vw / w <= vh ? KVRBoardZoom::Mode::FitWidth : KVRBoardZoom::Mode::FitHeight;
    switch (mode) {
        case KVRBoardZoom::Mode::FitWidth:
            out.factor = vw / aw;
            centreY();
            break;
        case KVRBoardZoom::Mode::FitHeight:
            out.factor = vh / ah;
            centreX();
            break;
        default:
            out.factor = zoom.factor;
            centreX();
            centreY();
            break;
    }
    // When the scaled area is larger than the visible one, no centring applies and the origin is
    // kept from going negative.
    out.pointContent.x = std::max(0.0, out.pointContent.x);
    out.pointContent.y = std::max(0.0, out.pointContent.y);
    out.drawBackgroundRect = {out.pointContent.x, out.pointContent.y, w + kAreaExtra, h + kAreaExtra};
    out.drawContentRect = {out.pointContent.x + kPageInset, out.pointContent.y + kPageInset, w, h};
    return out;
}
