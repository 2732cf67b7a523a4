/*
 * Builds a path as a list of elements and answers questions about it through cairo. The shape
 * makers and add methods append to that list; an arc is kept as a piece of the unit circle with a
 * transform, so an ellipse needs no kind of its own. bounds() and contains() replay the list with
 * appendPath on a scratch context, while fill() and stroke() hand the path to the current drawing
 * context.
 */
#include "platform/ui/bezier_path.h"

#include "platform/ui/graphics_context.h"
#include "platform/ui/cairo_path.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <numbers>

namespace platform::ui {

UIBezierPath UIBezierPath::rect(const CGRect& r) {
    const CGRect s = r.standardized();
    UIBezierPath path;
    path.move({s.minX(), s.minY()});
    path.addLine({s.maxX(), s.minY()});
    path.addLine({s.maxX(), s.maxY()});
    path.addLine({s.minX(), s.maxY()});
    path.close();
    return path;
}

UIBezierPath UIBezierPath::ovalIn(const CGRect& r) {
    const CGRect s = r.standardized();
    UIBezierPath path;
    // A zero width or height would give a scale that cairo cannot invert, so a flat oval becomes a
    // flat rectangle instead.
    if (s.width() == 0.0 || s.height() == 0.0) {
        return rect(s);
    }
    Element arc{Element::Kind::arc, {}, {}, 0.0, 2 * std::numbers::pi, true};
    // Scaled first, then moved: for a 40 by 20 rectangle at (10, 20), the unit point (1, 0) goes
    // to (20, 0) and then to (50, 30), where the path starts.
    arc.transform = CGAffineTransform::makeScale(s.width() / 2, s.height() / 2)
                        .concatenating(CGAffineTransform::makeTranslation(s.midX(), s.midY()));
    path.move({s.maxX(), s.midY()});
    path.elements_.push_back(arc);
    path.close();
    return path;
}

UIBezierPath UIBezierPath::roundedRect(const CGRect& r, double cornerRadius) {
    const CGRect s = r.standardized();
    // The limit keeps neighbouring corners from overlapping: in a 40 by 20 rectangle a radius of
    // 15 becomes 10. A negative radius becomes 0 and gives a plain rectangle.
    const double radius = std::clamp(cornerRadius, 0.0, std::min(s.width(), s.height()) / 2);
    if (radius == 0.0) {
        return rect(s);
    }
    constexpr double pi = std::numbers::pi;
    UIBezierPath path;
    path.move({s.minX() + radius, s.minY()});
    path.addLine({s.maxX() - radius, s.minY()});
    path.addArc({s.maxX() - radius, s.minY() + radius}, radius, -pi / 2, 0, true);
    path.addLine({s.maxX(), s.maxY() - radius});
    path.addArc({s.maxX() - radius, s.maxY() - radius}, radius, 0, pi / 2, true);
    path.addLine({s.minX() + radius, s.maxY()});
    path.addArc({s.minX() + radius, s.maxY() - radius}, radius, pi / 2, pi, true);
    path.addLine({s.minX(), s.minY() + radius});
    path.addArc({s.minX() + radius, s.minY() + radius}, radius, pi, 3 * pi / 2, true);
    path.close();
    return path;
}

void UIBezierPath::move(CGPoint to) {
    elements_.push_back({Element::Kind::move, {to, {}, {}}, {}, 0, 0, true});
}

void UIBezierPath::addLine(CGPoint to) {
    elements_.push_back({Element::Kind::line, {to, {}, {}}, {}, 0, 0, true});
}

void UIBezierPath::addCurve(CGPoint to, CGPoint controlPoint1, CGPoint controlPoint2) {
    elements_.push_back({Element::Kind::curve, {controlPoint1, controlPoint2, to}, {}, 0, 0, true});
}

void UIBezierPath::addQuadCurve(CGPoint to, CGPoint cp) {
    // Raise the quadratic to a cubic with the same shape.
    CGPoint from{};
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
        if (it->kind == Element::Kind::move || it->kind == Element::Kind::line) {
            from = it->points[0];
            break;
        }
        if (it->kind == Element::Kind::curve) {
            from = it->points[2];
            break;
        }
    }
    // Each control point lies two thirds of the way from an end to the quadratic's: from (0, 0) to
    // (6, 0) with control (3, 3), they are (2, 2) and (4, 2).
    addCurve(to, {from.x + 2.0 / 3.0 * (cp.x - from.x), from.y + 2.0 / 3.0 * (cp.y - from.y)},
             {to.x + 2.0 / 3.0 * (cp.x - to.x), to.y + 2.0 / 3.0 * (cp.y - to.y)});
}

void UIBezierPath::addArc(CGPoint center, double radius, double startAngle, double endAngle,
                          bool clockwise) {
    Element arc{Element::Kind::arc, {}, {}, startAngle, endAngle, clockwise};
    arc.transform = CGAffineTransform::makeScale(radius, radius)
                        .concatenating(CGAffineTransform::makeTranslation(center.x, center.y));
    elements_.push_back(arc);
}

void UIBezierPath::close() { elements_.push_back({Element::Kind::close, {}, {}, 0, 0, true}); }

void UIBezierPath::append(const UIBezierPath& other) {
    // Only the elements are copied; this path keeps its own line style and fill rule.
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

void UIBezierPath::apply(const CGAffineTransform& t) {
    for (Element& e : elements_) {
        if (e.kind == Element::Kind::arc) {
            // The change is added after the arc's placement, so an uneven scale gives an
            // elliptical arc while the angles stay those of the unit circle.
            e.transform = e.transform.concatenating(t);
        } else {
            for (CGPoint& p : e.points) {
                p = t.apply(p);
            }
        }
    }
}

CGRect UIBezierPath::bounds() const {
    if (elements_.empty()) {
        return CGRect::zero();
    }
    ScratchCairo scratch;
    appendPath(scratch.cr, *this);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The line width does not count here: cairo measures the path itself, not its stroke.
    cairo_path_extents(scratch.cr, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool UIBezierPath::contains(CGPoint point) const {
    if (elements_.empty()) {
        return false;
    }
    ScratchCairo scratch;
    appendPath(scratch.cr, *this);
    cairo_set_fill_rule(scratch.cr,
                        usesEvenOddFillRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // cairo_in_fill ignores the surface's size and the clip, so the tiny scratch surface serves
    // for points anywhere.
    return cairo_in_fill(scratch.cr, point.x, point.y) != 0;
}

void UIBezierPath::fill() const {
    if (CGContext* context = UIGraphicsGetCurrentContext()) {
        context->fillPath(*this);
    }
}

void UIBezierPath::stroke() const {
    if (CGContext* context = UIGraphicsGetCurrentContext()) {
        context->strokePath(*this);
    }
}

}  // namespace platform::ui
