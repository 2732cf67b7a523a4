/*
 * Fills a rounded rectangle in the contrast grey, using the shared resizing code to place it in
 * the given frame.
 */
#include "editor/plugin_frame_base_ex.h"

#include "editor/canvas_drawing.h"

namespace zov {

using namespace platform::ui;

CGRect PluginFrameBaseEx::apply(ResizingBehavior behavior, const CGRect& rect, const CGRect& target,
                                PluginFrameBaseEx& instance) {
    return applyResizing(behavior, rect, target, &instance.viewScale);
}

void PluginFrameBaseEx::draw(CGRect frame, ResizingBehavior resizing) {
    const CGSize size = frame.size;
    // Source and target have the same size, so for a frame at (10, 20) only the origin moves.
    const FittedCanvas fitted(size, apply(resizing, {0, 0, size.width, size.height}, frame, *this));
    CGContext* context = fitted.context();
    if (!context) {
        return;
    }
    fillOnly(*context, UIBezierPath::roundedRect({2, 2, size.width - 4, size.height - 4}, 4),
             UIColor::white(contrast, 1.0));
}

}  // namespace zov
