/*
 * Checks raw behaviour numbers and works out where a rectangle lands when resized into a target.
 */
#include "editor/resizing_behavior.h"

#include <algorithm>
#include <cmath>

namespace zov {

using platform::ui::CGRect;
using platform::ui::CGSize;

std::optional<ResizingBehavior> resizingBehavior(std::int64_t rawValue) {
    // Checked before the cast, so the result is one of the four named behaviours.
    if (rawValue < 0 || rawValue > 3) {
        return std::nullopt;
    }
    return static_cast<ResizingBehavior>(rawValue);
}

CGRect applyResizing(ResizingBehavior behavior, const CGRect& rect, const CGRect& target, CGSize* factors) {
    if (rect == target || target == CGRect::zero()) {
        return rect;
    }
    const double rx = std::fabs(target.width() / rect.width());
    const double ry = std::fabs(target.height() / rect.height());
    CGSize scale{1.0, 1.0};
    switch (behavior) {
        // A 100 by 50 rectangle in a 200 by 200 target has rx 2 and ry 4: fit gives 200 by 100,
        // fill 400 by 200, stretch 200 by 200.
        case ResizingBehavior::fit: scale = {std::min(rx, ry), std::min(rx, ry)}; break;
        case ResizingBehavior::fill: scale = {std::max(rx, ry), std::max(rx, ry)}; break;
        case ResizingBehavior::stretch: scale = {rx, ry}; break;
        case ResizingBehavior::oneToOne: break;
    }
    if (factors) {
        *factors = scale;
    }
    CGRect result = rect.standardized();
    result.size.width *= scale.width;
    result.size.height *= scale.height;
    // Half the spare space goes on each side; when fill overshoots, the spare is negative: (200 -
    // 400) / 2 starts it 100 left of the target.
    result.origin.x = target.minX() + (target.width() - result.size.width) / 2;
    result.origin.y = target.minY() + (target.height() - result.size.height) / 2;
    return result;
}

}  // namespace zov
