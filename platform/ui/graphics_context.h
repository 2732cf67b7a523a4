#pragma once

#include "platform/ui/bezier_path.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

#include <vector>

struct _cairo;

namespace platform::ui {

class DrawingRecorder;
class UIImage;

// A two-dimensional drawing context over a cairo surface: a graphics-state
// stack (transform, clip, colours, line style, alpha), path filling and
// stroking, and image drawing. Made by the renderers and by the view
// snapshot; drawing code finds it with UIGraphicsGetCurrentContext().
// Main thread, like everything that draws.
class CGContext {
public:
    // Draws through `cr`, which the caller keeps alive for the context's
    // life, at `deviceScale` of its units (pixels, for an image) a point.
    explicit CGContext(_cairo* cr, double deviceScale = 1.0);
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    void saveGState();
    void restoreGState();

    void translateBy(double tx, double ty);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concatenate(const CGAffineTransform& transform);
    CGAffineTransform ctm() const;

    // Narrows the clip to the rectangle or path (in current units).
    void clip(const CGRect& rect);
    void clip(const UIBezierPath& path);
    // The clip's bounding box in current units.
    CGRect clipBoundingBox() const;

    void setFillColor(const UIColor& color);
    void setStrokeColor(const UIColor& color);
    void setLineWidth(double width);
    void setLineCap(CGLineCap cap);
    void setLineJoin(CGLineJoin join);
    // Multiplies everything drawn from now on (until restore).
    void setAlpha(double alpha);

    UIColor fillColor() const { return state_.back().fill; }
    UIColor strokeColor() const { return state_.back().stroke; }
    double alpha() const { return state_.back().alpha; }

    void fill(const CGRect& rect);
    void stroke(const CGRect& rect);
    // Fills with the current fill colour; strokes with the current stroke
    // colour and the path's own line style.
    void fillPath(const UIBezierPath& path);
    void strokePath(const UIBezierPath& path);
    // Clears to transparent.
    void clear(const CGRect& rect);

    void draw(const UIImage& image, const CGRect& rect);

    // Makes `color`, times the context's alpha, the paint of the next
    // native drawing operation (text).
    void selectColor(const UIColor& color);

    // Everything drawn between the two calls is composited as one layer
    // at `alpha` (how a translucent view draws its subtree).
    void beginTransparencyLayer(double alpha);
    void endTransparencyLayer();

    // The underlying cairo context, for the layer's own text drawing.
    _cairo* native() const { return cr_; }
    // The units of `cr` a point takes where nothing is scaled: what a
    // view's transforms scale from.
    double deviceScale() const { return deviceScale_; }

    // While set, every fill, stroke, clip and text is also reported to
    // `recorder` (tests read geometry from it); null stops the reports.
    // The recorder must outlive its attachment.
    void setRecorder(DrawingRecorder* recorder) { recorder_ = recorder; }
    DrawingRecorder* recorder() const { return recorder_; }

private:
    struct State {
        UIColor fill = UIColor::black();
        UIColor stroke = UIColor::black();
        double lineWidth = 1.0;
        CGLineCap cap = CGLineCap::butt;
        CGLineJoin join = CGLineJoin::miter;
        double alpha = 1.0;
    };
    _cairo* cr_;
    double deviceScale_;
    std::vector<State> state_{State{}};
    std::vector<double> layers_;
    DrawingRecorder* recorder_ = nullptr;
};

// The context that drawing code draws into: the innermost pushed one, or
// nullptr outside a drawing pass.
CGContext* UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContext& context);
void UIGraphicsPopContext();

// Pushes a context for one scope.
class CurrentContextScope {
public:
    explicit CurrentContextScope(CGContext& context) { UIGraphicsPushContext(context); }
    ~CurrentContextScope() { UIGraphicsPopContext(); }
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;
};

}  // namespace platform::ui
