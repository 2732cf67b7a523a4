#pragma once

#include "platform/ui/geometry.h"

#include <cstdint>
#include <optional>

namespace zov {

// How a drawing of one size is fitted into a target rectangle. The raw
// values are those stored with the drawing code.
enum class ResizingBehavior : std::int64_t {
    fit = 0,       // all of it visible, proportions kept
    fill = 1,      // the target covered, proportions kept
    stretch = 2,   // width and height fitted separately
    oneToOne = 3,  // its own size
};

// The behaviour with that raw value; none for any other.
std::optional<ResizingBehavior> resizingBehavior(std::int64_t rawValue);

// `rect` resized by the behaviour and centred in `target`. The factors
// (sx, sy) come from rx = |target width / rect width| and ry the same for
// the heights: fit takes the smaller of the two for both, fill the larger,
// stretch (rx, ry), one-to-one (1, 1). They are stored in `factors` when it
// is given. When `rect` equals `target`, or `target` is the zero rectangle,
// `rect` comes back unchanged and `factors` is left alone. A rectangle of
// zero width or height gives infinite or undefined factors, which are
// carried through.
platform::ui::CGRect applyResizing(ResizingBehavior behavior, const platform::ui::CGRect& rect,
                                   const platform::ui::CGRect& target, platform::ui::CGSize* factors = nullptr);

}  // namespace zov
