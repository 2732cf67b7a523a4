/*
 * Measures and draws attributed text through TextLayout, with defaults filled in for absent
 * attributes. Measuring needs no context; both draws take the current one and return without
 * effect when there is none. A draw selects the colour inside a saved graphics state, shows the
 * layout, restores the state and then reports the text to the context's recorder, if it has one.
 */
#include "platform/ui/attributed_string.h"

#include "platform/ui/drawing_recorder.h"
#include "platform/ui/graphics_context.h"
#include "platform/ui/text_layout.h"


namespace platform::ui {

UIFont NSAttributedString::font() const {
    return attributes_.font.value_or(UIFont("Helvetica", 12));
}

UIColor NSAttributedString::foregroundColor() const {
    return attributes_.foregroundColor.value_or(UIColor::black());
}

NSParagraphStyle NSAttributedString::paragraphStyle() const {
    return attributes_.paragraphStyle.value_or(NSParagraphStyle{});
}

CGRect NSAttributedString::boundingRect(CGSize size, NSStringDrawingOptions options) const {
    LayoutRequest request;
    // Only this option sets a width and a break mode; singleLine ignores the given size. A
    // negative width counts as 0.
    if (options == NSStringDrawingOptions::usesLineFragmentOrigin) {
        request.width = std::max(size.width, 0.0);
        request.lineBreak = paragraphStyle().lineBreakMode;
    }
    const TextLayout layout(nullptr, string_, font(), request);
    const CGSize measured = layout.size();
    return {0, 0, measured.width, measured.height};
}

CGSize NSAttributedString::size() const {
    return boundingRect({0, 0}, NSStringDrawingOptions::singleLine).size;
}

void NSAttributedString::draw(const CGRect& rect) const {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) {
        return;
    }
    const CGRect r = rect.standardized();
    const NSParagraphStyle style = paragraphStyle();
    LayoutRequest request{r.width(), style.alignment, style.lineBreakMode, 0};
    context->saveGState();
    context->selectColor(foregroundColor());
    const TextLayout layout(context, string_, font(), request);
    layout.show(r.origin.x, r.origin.y);
    context->restoreGState();
    // The state is restored by now, so the text colour is no longer selected in the context; the
    // string passed along still carries it.
    if (DrawingRecorder* recorder = context->recorder()) {
        recorder->recordText(*context, *this, r, layout.bounds(r.origin.x, r.origin.y), layout.isTruncated());
    }
}

void NSAttributedString::draw(CGPoint point) const {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) {
        return;
    }
    context->saveGState();
    context->selectColor(foregroundColor());
    const TextLayout layout(context, string_, font(), {});
    layout.show(point.x, point.y);
    context->restoreGState();
    if (DrawingRecorder* recorder = context->recorder()) {
        // With no rectangle given, the measured size makes one at the point.
        const CGSize measured = layout.size();
        recorder->recordText(*context, *this, {point.x, point.y, measured.width, measured.height},
                             layout.bounds(point.x, point.y), layout.isTruncated());
    }
}

}  // namespace platform::ui
