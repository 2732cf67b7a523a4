#pragma once

#include "platform/ui/geometry.h"

#include <vector>

namespace platform::ui {

enum class CGLineCap { butt, round, square };
enum class CGLineJoin { miter, round, bevel };

// A path of lines, curves and arcs with the style it is stroked in; the
// shape of touch areas and of everything drawn. Containment follows the
// non-zero winding rule (or even-odd when asked), exactly as filling does.
class UIBezierPath {
public:
    UIBezierPath() = default;

    static UIBezierPath rect(const CGRect& rect);
    static UIBezierPath ovalIn(const CGRect& rect);
    // Corners are arcs of `cornerRadius`, limited to half the shorter side.
    static UIBezierPath roundedRect(const CGRect& rect, double cornerRadius);

    void move(CGPoint to);
    void addLine(CGPoint to);
    void addCurve(CGPoint to, CGPoint controlPoint1, CGPoint controlPoint2);
    void addQuadCurve(CGPoint to, CGPoint controlPoint);
    // Angles in radians from the positive x axis; `clockwise` as seen on
    // screen (y grows downwards).
    void addArc(CGPoint center, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void append(const UIBezierPath& other);
    void removeAllPoints() { elements_.clear(); }
    // Transforms every point of the path (arcs become transformed arcs).
    void apply(const CGAffineTransform& transform);

    bool isEmpty() const { return elements_.empty(); }
    // The smallest rectangle holding every point of the path, control
    // points included; the zero rectangle for an empty path.
    CGRect bounds() const;
    bool contains(CGPoint point) const;

    double lineWidth = 1.0;
    CGLineCap lineCapStyle = CGLineCap::butt;
    CGLineJoin lineJoinStyle = CGLineJoin::miter;
    double miterLimit = 10.0;
    bool usesEvenOddFillRule = false;

    // Fill or stroke in the current drawing context with its fill or
    // stroke colour; the stroke uses this path's line style. Main thread;
    // nothing happens without a current context.
    void fill() const;
    void stroke() const;

    // One drawing command of the path; replayed onto a drawing surface.
    struct Element {
        enum class Kind { move, line, curve, arc, close } kind;
        CGPoint points[3];            // curve: control 1, control 2, end
        CGAffineTransform transform;  // arc: placement of the unit circle
        double startAngle = 0.0, endAngle = 0.0;
        bool clockwise = true;
    };
    const std::vector<Element>& elements() const { return elements_; }

private:
    std::vector<Element> elements_;
};

}  // namespace platform::ui
