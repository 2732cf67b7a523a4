/*
 * Stores a field's text and paints it in a white rounded box, with the placeholder standing in
 * while it is empty. Only type() sends editingChanged; setText() just stores the text and asks for
 * a redraw.
 */
#include "platform/ui/text_field.h"

#include "platform/ui/attributed_string.h"
#include "platform/ui/graphics_context.h"

namespace platform::ui {

void UITextField::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}

void UITextField::type(std::string text) {
    setText(std::move(text));
    sendActions(UIControlEvent::editingChanged);
}

void UITextField::draw(const CGRect&) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGRect b = bounds();
    context->setFillColor(UIColor::whiteColor());
    context->fillPath(UIBezierPath::roundedRect(b.insetBy(0.5, 0.5), 5));
    UIBezierPath outline = UIBezierPath::roundedRect(b.insetBy(0.5, 0.5), 5);
    context->setStrokeColor(UIColor::white(0.0, 0.2));
    context->strokePath(outline);
    const bool empty = text_.empty();
    const NSAttributedString shown(empty ? placeholder : text_,
                                   {font, empty ? UIColor::white(0.0, 0.3) : textColor,
                                    NSParagraphStyle{NSTextAlignment::left, NSLineBreakMode::byClipping}});
    const double height = shown.size().height;
    context->saveGState();
    // Long text is cut 6 points from either side instead of running over the outline. The saved
    // state confines this clip to the text.
    context->clip(b.insetBy(6, 0));
    // Starts a point inside the clip and is centred vertically: text 18 points high in a 30-point
    // field begins at 6.
    shown.draw(CGPoint{b.minX() + 7, b.midY() - height / 2});
    context->restoreGState();
}

}  // namespace platform::ui
