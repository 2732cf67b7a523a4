#pragma once

#include "editor/resizing_behavior.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace zov {

// The drawing state of the contrast frame: a rounded rectangle, inset 2
// units on every side with corners of radius 4, filled in the grey of the
// display contrast. Main thread only.
class PluginFrameBaseEx {
public:
    using ResizingBehavior = zov::ResizingBehavior;

    PluginFrameBaseEx() = default;
    PluginFrameBaseEx(const PluginFrameBaseEx&) = delete;
    PluginFrameBaseEx& operator=(const PluginFrameBaseEx&) = delete;

    // `rect` resized by `behavior` and centred in `target`; the factors go
    // to `instance`'s viewScale unless rect comes back unchanged (equal to
    // the target, or an empty target at the origin).
    static platform::ui::CGRect apply(ResizingBehavior behavior, const platform::ui::CGRect& rect,
                                      const platform::ui::CGRect& target, PluginFrameBaseEx& instance);

    // Draws the fill into the current context, placed at the frame's
    // origin. The frame is fitted to itself, so it is never scaled.
    void draw(platform::ui::CGRect frame = {0, 0, 512, 384}, ResizingBehavior resizing = ResizingBehavior::fit);

    // The grey of the fill: 0 black to 1 white.
    double contrast = 0.25;
    // Kept, not drawn.
    platform::ui::UIColor mainColor = platform::ui::UIColor::lightGray();
    // The factors of the last resizing; nothing reads them.
    platform::ui::CGSize viewScale{1.0, 1.0};
};

}  // namespace zov
