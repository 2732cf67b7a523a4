/*
 * Lays out the label's text at its current width and draws it centred vertically, clipped to the
 * bounds. When the context carries a recorder, the same text, style and position are also reported
 * to it.
 */
#include "platform/ui/label.h"

#include "platform/ui/drawing_recorder.h"
#include "platform/ui/graphics_context.h"
#include "platform/ui/text_layout.h"

namespace platform::ui {

void UILabel::draw(const CGRect&) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context || text_.empty()) {
        return;
    }
    const CGRect b = bounds();
    // A single line is truncated at its tail; other line counts wrap by words.
    LayoutRequest request{b.width(), textAlignment,
                          numberOfLines == 1 ? NSLineBreakMode::byTruncatingTail
                                             : NSLineBreakMode::byWordWrapping,
                          numberOfLines};
    context->saveGState();
    context->clip(b);
    context->selectColor(textColor);
    const TextLayout layout(context, text_, font, request);
    const double height = layout.size().height;
    // Text 20 high in bounds 50 high starts 15 below the top. Text taller than the bounds gives a
    // negative offset, so the clip cuts it equally above and below.
    const double top = b.minY() + (b.height() - height) / 2;
    layout.show(b.minX(), top);
    if (DrawingRecorder* recorder = context->recorder()) {
        const NSAttributedString shown(text_, {font, textColor, NSParagraphStyle{textAlignment, request.lineBreak}});
        recorder->recordText(*context, shown, b, layout.bounds(b.minX(), top), layout.isTruncated());
    }
    context->restoreGState();
}

}  // namespace platform::ui
