/*
 * Turns drawing calls into records in device coordinates, appended in the order they come. The
 * record functions share add() for the path and clip box, then fill in what their kind needs. They
 * read the context's state at the moment of the call, so its transform, colours and clip must
 * still be those of the drawing.
 */
#include "platform/ui/drawing_recorder.h"

#include "platform/ui/graphics_context.h"

#include <cmath>

namespace platform::ui {

// The reference returned holds only until the next record is added, as growth may move the
// vector's elements.
DrawingRecord& DrawingRecorder::add(const CGContext& context, DrawingRecord::Kind kind,
                                    const UIBezierPath& path) {
    DrawingRecord& record = records.emplace_back();
    record.kind = kind;
    record.path = path;
    record.path.apply(context.ctm());
    record.clipBox = context.ctm().apply(context.clipBoundingBox());
    return record;
}

void DrawingRecorder::recordFill(const CGContext& context, const UIBezierPath& path) {
    const UIColor fill = context.fillColor();
    // The two alphas multiply: a half-clear colour in a context at 0.5 is recorded at 0.25.
    add(context, DrawingRecord::Kind::fill, path).color = fill.withAlphaComponent(fill.alpha() * context.alpha());
}

void DrawingRecorder::recordStroke(const CGContext& context, const UIBezierPath& path) {
    const CGAffineTransform t = context.ctm();
    const UIColor stroke = context.strokeColor();
    DrawingRecord& record = add(context, DrawingRecord::Kind::stroke, path);
    record.color = stroke.withAlphaComponent(stroke.alpha() * context.alpha());
    // The root of the area scale, with a mirrored transform's sign dropped. Scaling by 2 makes a
    // width of 3 into 6; an uneven 4 by 1 also gives a factor of 2.
    record.lineWidth = path.lineWidth * std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
    record.lineCap = path.lineCapStyle;
    record.lineJoin = path.lineJoinStyle;
}

void DrawingRecorder::recordClip(const CGContext& context, const UIBezierPath& path) {
    add(context, DrawingRecord::Kind::clip, path);
}

void DrawingRecorder::recordText(const CGContext& context, const NSAttributedString& text, const CGRect& rect,
                                  const CGRect& textBounds, bool truncated) {
    const UIColor color = text.foregroundColor();
    DrawingRecord& record = add(context, DrawingRecord::Kind::text, UIBezierPath::rect(rect));
    record.color = color.withAlphaComponent(color.alpha() * context.alpha());
    record.text = text.string();
    record.fontName = text.font().fontName();
    record.fontSize = text.font().pointSize();
    record.alignment = text.paragraphStyle().alignment;
    record.textBounds = context.ctm().apply(textBounds);
    record.truncated = truncated;
}

}  // namespace platform::ui
