/*
 * Fits fixed-size drawings into rectangles of the current graphics context and draws text and
 * paths there. The two scope classes pair each saveGState with one restoreGState, so nested ones
 * must end in the reverse order of their making. The path helpers save nothing: the colours they
 * set stay in the context until an enclosing scope restores it.
 */
#include "editor/canvas_drawing.h"

#include <cmath>

namespace zov {

using namespace platform::ui;

FittedCanvas::FittedCanvas(CGSize canvas, const CGRect& fitted) : context_(UIGraphicsGetCurrentContext()) {
    if (!context_) {
        return;
    }
    // Saved before the factors are judged, because the destructor restores whenever there is a
    // context, even if drawable_ stays false.
    context_->saveGState();
    const double sx = fitted.size.width / canvas.width;
    const double sy = fitted.size.height / canvas.height;
    // A canvas side of 0 gives infinity, or NaN for 0 / 0; a fitted side of 0 gives the factor 0.
    drawable_ = std::isfinite(sx) && std::isfinite(sy) && sx != 0.0 && sy != 0.0 &&
                std::isfinite(fitted.origin.x) && std::isfinite(fitted.origin.y);
    if (drawable_) {
        // Moving before scaling keeps the origin unscaled: a 512 by 384 canvas fitted to 256 by
        // 192 at (10, 20) has factors 0.5 and puts canvas point (100, 100) at (60, 70).
        context_->translateBy(fitted.origin.x, fitted.origin.y);
        context_->scaleBy(sx, sy);
    }
}

FittedCanvas::~FittedCanvas() {
    if (context_) {
        context_->restoreGState();
    }
}

ChildCanvas::ChildCanvas(CGContext& context, const CGRect& box) : context_(context) {
    context_.saveGState();
    // The box is in the parent's coordinates, so the clip must come before the move.
    context_.clip(box);
    context_.translateBy(box.origin.x, box.origin.y);
}

void drawText(CGContext& context, const std::string& text, const CGRect& box, const UIFont& font,
              const UIColor& color, NSTextAlignment alignment, VerticalPlacement placement) {
    TextAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = color;
    attributes.paragraphStyle = NSParagraphStyle{alignment};
    const NSAttributedString string(text, attributes);
    const double height =
        string.boundingRect({box.size.width, INFINITY}, NSStringDrawingOptions::usesLineFragmentOrigin).size.height;
    // For a box at y 100 of height 40 and text 20 high, centred gives 110 and bottom 120. Text
    // taller than the box starts above it and is cut by the clip.
    const double y = placement == VerticalPlacement::centred ? box.origin.y + (box.size.height - height) / 2
                                                             : box.origin.y + box.size.height - height;
    context.saveGState();
    context.clip(box);
    string.draw(CGRect(box.origin.x, y, box.size.width, height));
    context.restoreGState();
}

UIBezierPath styled(UIBezierPath path, double lineWidth, CGLineCap cap, CGLineJoin join) {
    path.lineWidth = lineWidth;
    path.lineCapStyle = cap;
    path.lineJoinStyle = join;
    return path;
}

UIBezierPath triangle(CGPoint a, CGPoint b, CGPoint c) {
    UIBezierPath path;
    path.move(a);
    path.addLine(b);
    path.addLine(c);
    path.close();
    return path;
}

void fillOnly(CGContext& context, const UIBezierPath& path, const UIColor& fill) {
    context.setFillColor(fill);
    context.fillPath(path);
}

void strokeOnly(CGContext& context, const UIBezierPath& path, const UIColor& stroke) {
    context.setStrokeColor(stroke);
    context.strokePath(path);
}

void fillAndStroke(CGContext& context, const UIBezierPath& path, const UIColor& fill, const UIColor& stroke) {
    // The fill goes first, or it would cover the inner half of the stroke.
    fillOnly(context, path, fill);
    strokeOnly(context, path, stroke);
}

}  // namespace zov
