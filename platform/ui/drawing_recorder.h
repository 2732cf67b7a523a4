#pragma once

#include "platform/ui/attributed_string.h"
#include "platform/ui/bezier_path.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

#include <string>
#include <vector>

namespace platform::ui {

class CGContext;

// One thing a drawing context drew, in device coordinates: the context's
// transform is applied to every point, so a test reads where the drawing
// landed on the surface without looking at pixels.
struct DrawingRecord {
    enum class Kind { fill, stroke, clip, text };

    Kind kind = Kind::fill;
    // The filled, stroked or clipping path; for text, the layout rectangle.
    UIBezierPath path;
    // The fill, stroke or text colour with the context's alpha applied;
    // unused for a clip.
    UIColor color;
    // Stroke only: the line width in device units, the caps and joins.
    double lineWidth = 0.0;
    CGLineCap lineCap = CGLineCap::butt;
    CGLineJoin lineJoin = CGLineJoin::miter;
    // The bounding box of the clip in effect when it was drawn (after it,
    // for a clip).
    CGRect clipBox;
    // Text only.
    std::string text;
    std::string fontName;
    double fontSize = 0.0;  // points, before the context's scale
    NSTextAlignment alignment = NSTextAlignment::natural;
    // The box the text's lines take where they were drawn (before any
    // clip), and whether the text was cut short with an ellipsis to fit.
    CGRect textBounds;
    bool truncated = false;

    CGRect bounds() const { return path.bounds(); }
};

// Collects what a context draws while it is attached to it
// (CGContext::setRecorder); the context still draws as usual. Main thread.
class DrawingRecorder {
public:
    std::vector<DrawingRecord> records;

    // Called by the context and by text drawing.
    void recordFill(const CGContext& context, const UIBezierPath& path);
    void recordStroke(const CGContext& context, const UIBezierPath& path);
    void recordClip(const CGContext& context, const UIBezierPath& path);
    // `rect` is the layout rectangle, `textBounds` the lines' box, both in
    // the context's user space.
    void recordText(const CGContext& context, const NSAttributedString& text, const CGRect& rect,
                    const CGRect& textBounds, bool truncated);

private:
    DrawingRecord& add(const CGContext& context, DrawingRecord::Kind kind, const UIBezierPath& path);
};

}  // namespace platform::ui
