/*
 * Turns drawing calls in points into cairo operations. Two states run side by side: cairo holds
 * the transform and clip, state_ holds colours, line style and alpha, and saveGState and
 * restoreGState move both together. The colour and line setters touch state_ alone; the values
 * reach cairo when something is drawn. Fills, strokes and clips are reported to the recorder after
 * cairo has carried them out. A separate per-thread stack of pointers says which context is
 * current.
 */
#include "platform/ui/graphics_context.h"

#include "platform/ui/cairo_path.h"
#include "platform/ui/drawing_recorder.h"
#include "platform/ui/image.h"

#include <algorithm>
#include <cairo.h>

namespace platform::ui {

namespace {

// Holds plain pointers without ownership, so a context must be popped before it is destroyed.
thread_local std::vector<CGContext*> contextStack;

cairo_line_cap_t toCairo(CGLineCap cap) {
    switch (cap) {
        case CGLineCap::round: return CAIRO_LINE_CAP_ROUND;
        case CGLineCap::square: return CAIRO_LINE_CAP_SQUARE;
        case CGLineCap::butt: break;
    }
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t toCairo(CGLineJoin join) {
    switch (join) {
        case CGLineJoin::round: return CAIRO_LINE_JOIN_ROUND;
        case CGLineJoin::bevel: return CAIRO_LINE_JOIN_BEVEL;
        case CGLineJoin::miter: break;
    }
    return CAIRO_LINE_JOIN_MITER;
}

}  // namespace

CGContext::CGContext(_cairo* cr, double deviceScale) : cr_(cr), deviceScale_(deviceScale) {
    // Applied once on top of the transform already in cr, so later coordinates are points: at
    // scale 2, a length of 10 covers 20 units. ctm() includes this factor.
    cairo_scale(cr_, deviceScale_, deviceScale_);
}

void CGContext::saveGState() {
    cairo_save(cr_);
    state_.push_back(state_.back());
}

void CGContext::restoreGState() {
    // The bottom entry is never popped, which keeps state_.back() valid everywhere else.
    if (state_.size() == 1) {
        return;  // unbalanced restore: the platform ignores it too
    }
    cairo_restore(cr_);
    state_.pop_back();
}

void CGContext::translateBy(double tx, double ty) { cairo_translate(cr_, tx, ty); }
void CGContext::scaleBy(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void CGContext::rotate(double radians) { cairo_rotate(cr_, radians); }

void CGContext::concatenate(const CGAffineTransform& t) {
    // cairo's fields run xx, yx, xy, yy, x0, y0, which is the order a, b, c, d, tx, ty. The new
    // transform acts on points before the existing one: a translation by 10 added to a scale of 2
    // sends x = 1 to 22.
    const cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(cr_, &m);
}

CGAffineTransform CGContext::ctm() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void CGContext::clip(const CGRect& rect) {
    const CGRect r = rect.standardized();
    // cairo_clip works on the current path, so anything left in it would otherwise join the clip.
    // The fill rule needs no setting here, as a single rectangle covers the same area under both
    // rules.
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr_);
    if (recorder_) {
        recorder_->recordClip(*this, UIBezierPath::rect(r));
    }
}

void CGContext::clip(const UIBezierPath& path) {
    cairo_new_path(cr_);
    appendPath(cr_, path);
    // The rule stays set in cairo from one call to the next, so each path states its own.
    cairo_set_fill_rule(cr_, path.usesEvenOddFillRule ? CAIRO_FILL_RULE_EVEN_ODD
                                                      : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    if (recorder_) {
        recorder_->recordClip(*this, path);
    }
}

CGRect CGContext::clipBoundingBox() const {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void CGContext::setFillColor(const UIColor& color) { state_.back().fill = color; }
void CGContext::setStrokeColor(const UIColor& color) { state_.back().stroke = color; }
void CGContext::setLineWidth(double width) { state_.back().lineWidth = width; }
void CGContext::setLineCap(CGLineCap cap) { state_.back().cap = cap; }
void CGContext::setLineJoin(CGLineJoin join) { state_.back().join = join; }
// Replaces the previous alpha instead of multiplying it: setting 0.5 twice leaves 0.5.
void CGContext::setAlpha(double alpha) { state_.back().alpha = std::clamp(alpha, 0.0, 1.0); }

void CGContext::selectColor(const UIColor& color) {
    // A colour alpha of 0.5 under a context alpha of 0.5 paints at 0.25. The product is fixed at
    // this call, so a later setAlpha needs the colour selected again.
    cairo_set_source_rgba(cr_, std::clamp(color.red(), 0.0, 1.0), std::clamp(color.green(), 0.0, 1.0),
                          std::clamp(color.blue(), 0.0, 1.0),
                          std::clamp(color.alpha(), 0.0, 1.0) * state_.back().alpha);
}

void CGContext::fill(const CGRect& rect) { fillPath(UIBezierPath::rect(rect)); }

void CGContext::stroke(const CGRect& rect) {
    UIBezierPath path = UIBezierPath::rect(rect);
    // strokePath reads its style from the path, so the context's line settings have to be copied
    // over to affect a rectangle.
    path.lineWidth = state_.back().lineWidth;
    path.lineCapStyle = state_.back().cap;
    path.lineJoinStyle = state_.back().join;
    strokePath(path);
}

void CGContext::fillPath(const UIBezierPath& path) {
    cairo_new_path(cr_);
    appendPath(cr_, path);
    cairo_set_fill_rule(cr_, path.usesEvenOddFillRule ? CAIRO_FILL_RULE_EVEN_ODD
                                                      : CAIRO_FILL_RULE_WINDING);
    selectColor(state_.back().fill);
    cairo_fill(cr_);
    if (recorder_) {
        recorder_->recordFill(*this, path);
    }
}

void CGContext::strokePath(const UIBezierPath& path) {
    cairo_new_path(cr_);
    appendPath(cr_, path);
    cairo_set_line_width(cr_, path.lineWidth);
    cairo_set_line_cap(cr_, toCairo(path.lineCapStyle));
    cairo_set_line_join(cr_, toCairo(path.lineJoinStyle));
    cairo_set_miter_limit(cr_, path.miterLimit);
    selectColor(state_.back().stroke);
    cairo_stroke(cr_);
    if (recorder_) {
        recorder_->recordStroke(*this, path);
    }
}

void CGContext::clear(const CGRect& rect) {
    const CGRect r = rect.standardized();
    // The save and restore pair confines the CLEAR operator to this fill; left in place, it would
    // make later drawing erase.
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void CGContext::draw(const UIImage& image, const CGRect& rect) {
    const CGSize size = image.size();
    // An image without size would cause a division by zero below, and an empty rectangle would
    // give a zero scale, which cairo treats as an invalid matrix and answers by putting cr in a
    // lasting error state.
    if (size.width <= 0 || size.height <= 0 || rect.isEmpty()) {
        return;
    }
    const CGRect r = rect.standardized();
    cairo_save(cr_);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr_);
    // The move is in points, so it comes before the scale that turns units into image pixels. An
    // image 200 pixels wide drawn 50 points wide gets a factor of 0.25, putting its right edge at
    // 50.
    cairo_translate(cr_, r.origin.x, r.origin.y);
    // The surface is in pixels, the rectangle in points.
    cairo_scale(cr_, r.size.width / image.pixelWidth(), r.size.height / image.pixelHeight());
    cairo_set_source_surface(cr_, image.native(), 0, 0);
    // The filter belongs to the source pattern, so it can only be set once the image is the
    // source.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr_, state_.back().alpha);
    cairo_restore(cr_);
}

void CGContext::beginTransparencyLayer(double alpha) {
    // Drawing now goes to a temporary group. Saves and restores made inside the layer must balance
    // before it ends, because cairo saves its state here and restores it at the pop.
    cairo_push_group(cr_);
    layers_.push_back(std::clamp(alpha, 0.0, 1.0));
}

void CGContext::endTransparencyLayer() {
    if (layers_.empty()) {
        return;
    }
    cairo_pop_group_to_source(cr_);
    // The alpha applies once to the finished group, so two overlapping opaque shapes at 0.5 show
    // no denser patch where they overlap.
    cairo_paint_with_alpha(cr_, layers_.back());
    layers_.pop_back();
}

CGContext* UIGraphicsGetCurrentContext() {
    return contextStack.empty() ? nullptr : contextStack.back();
}

void UIGraphicsPushContext(CGContext& context) { contextStack.push_back(&context); }

void UIGraphicsPopContext() {
    if (!contextStack.empty()) {
        contextStack.pop_back();
    }
}

}  // namespace platform::ui
