/*
 * Computes rectangle overlaps, enclosing boxes and affine transforms, returning new values and
 * leaving the operands alone. A transform takes (x, y) to (a*x + c*y + tx, b*x + d*y + ty), and
 * the products and inverse here follow that layout.
 */
#include "platform/ui/geometry.h"

#include <algorithm>

namespace platform::ui {

// The comparisons are strict, so rectangles that only share an edge, such as x from 0 to 10 and
// from 10 to 20, do not intersect.
bool CGRect::intersects(const CGRect& other) const {
    return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() &&
           other.minY() < maxY();
}

CGRect CGRect::intersection(const CGRect& other) const {
    if (!intersects(other)) {
        return zero();
    }
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    return {x0, y0, std::min(maxX(), other.maxX()) - x0, std::min(maxY(), other.maxY()) - y0};
}

// An empty rectangle is not skipped: its position still stretches the result.
CGRect CGRect::unionWith(const CGRect& other) const {
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    return {x0, y0, std::max(maxX(), other.maxX()) - x0, std::max(maxY(), other.maxY()) - y0};
}

CGAffineTransform CGAffineTransform::makeRotation(double radians) {
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

// This transform acts first, then `t`: scaling by 2 and then moving by 10 takes 3 to 16, the other
// order to 26.
CGAffineTransform CGAffineTransform::concatenating(const CGAffineTransform& t) const {
    return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
            c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

CGAffineTransform CGAffineTransform::inverted() const {
    const double det = a * d - b * c;
    if (det == 0.0) {
        return *this;  // a singular transform has no inverse; the platform hands it back
    }
    return {d / det,
            -b / det,
            -c / det,
            a / det,
            (c * ty - d * tx) / det,
            (b * tx - a * ty) / det};
}

// All four corners are needed, since a rotation can make any of them the outermost. A quarter turn
// takes a 4 by 2 rectangle at the origin to x from -2 to 0 and y from 0 to 4.
CGRect CGAffineTransform::apply(const CGRect& r) const {
    const CGRect s = r.standardized();
    const CGPoint corners[] = {apply(CGPoint{s.minX(), s.minY()}), apply(CGPoint{s.maxX(), s.minY()}),
                               apply(CGPoint{s.minX(), s.maxY()}), apply(CGPoint{s.maxX(), s.maxY()})};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const CGPoint& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace platform::ui
