/*
 * Draws a button's image and, over it, its title, both dimmed by one factor taken from the
 * control's state, and lets code send the event of a tap.
 */
#include "platform/ui/button.h"

#include "platform/ui/attributed_string.h"
#include "platform/ui/graphics_context.h"

namespace platform::ui {

void UIButton::press() {
    if (isEnabled()) {
        sendActions(UIControlEvent::touchUpInside);
    }
}

void UIButton::draw(const CGRect&) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) {
        return;
    }
    const CGRect b = bounds();
    const double dim = !isEnabled() ? 0.35 : isHighlighted() ? 0.5 : 1.0;
    if (image) {
        const CGSize s = image->size();
        // The image shrinks to fit but is never enlarged: in bounds of 100 by 30, a 50 by 60 image
        // gets k = 0.5 and is drawn 25 by 30. Counting each side as at least 1 avoids a division
        // by zero.
        const double fit = std::min(b.width() / std::max(s.width, 1.0), b.height() / std::max(s.height, 1.0));
        const double k = std::min(fit, 1.0);
        context->saveGState();
        context->setAlpha(dim);
        context->draw(*image, {b.midX() - s.width * k / 2, b.midY() - s.height * k / 2, s.width * k,
                               s.height * k});
        context->restoreGState();
    }
    if (!title_.empty()) {
        const NSAttributedString text(
            title_, {titleFont, tintColor.withAlphaComponent(tintColor.alpha() * dim),
                     NSParagraphStyle{NSTextAlignment::center, NSLineBreakMode::byTruncatingTail}});
        const double height = text.boundingRect({b.width(), 0}, NSStringDrawingOptions::usesLineFragmentOrigin)
                                  .size.height;
        context->saveGState();
        // A title taller than the bounds sticks out equally above and below, and the clip cuts
        // both ends.
        context->clip(b);
        text.draw(CGRect(b.minX(), b.midY() - height / 2, b.width(), height));
        context->restoreGState();
    }
}

}  // namespace platform::ui
