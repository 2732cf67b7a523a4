/*
 * Passes a control's contrast and colour on to the drawing state that paints it, marking the view
 * for redrawing at each change.
 */
#include "editor/plugin_frame_ex.h"

namespace zov {

using namespace platform::ui;

PluginFrameEx::PluginFrameEx(const CGRect& frame) : UIControl(frame) {
    // Replaces the drawing state's own default contrast of 0.25 with this class's 0.15.
    setContrast(contrast_);
    setColor(mainColor_);
}

void PluginFrameEx::setContrast(float value) {
    contrast_ = value;
    baseClass_.contrast = static_cast<double>(value);
    setNeedsDisplay();
}

void PluginFrameEx::setColor(const UIColor& value) {
    baseClass_.mainColor = value;
    setNeedsDisplay();
}

void PluginFrameEx::draw(const CGRect& rect) { baseClass_.draw(rect, ResizingBehavior::fit); }

}  // namespace zov
