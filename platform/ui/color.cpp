/*
 * Hands out a colour's components and passes the colour to the current drawing context as its
 * fill, its stroke or both.
 */
#include "platform/ui/color.h"

#include "platform/ui/graphics_context.h"

namespace platform::ui {

bool UIColor::getRed(double* red, double* green, double* blue, double* alpha) const {
    // A caller passes null for a component it does not want.
    if (red) *red = red_;
    if (green) *green = green_;
    if (blue) *blue = blue_;
    if (alpha) *alpha = alpha_;
    return true;
}

void UIColor::setFill() const {
    if (CGContext* context = UIGraphicsGetCurrentContext()) {
        context->setFillColor(*this);
    }
}

void UIColor::setStroke() const {
    if (CGContext* context = UIGraphicsGetCurrentContext()) {
        context->setStrokeColor(*this);
    }
}

void UIColor::set() const {
    setFill();
    setStroke();
}

}  // namespace platform::ui
