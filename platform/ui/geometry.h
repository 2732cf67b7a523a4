#pragma once

#include <cmath>

namespace platform::ui {

// Points, sizes, rectangles and affine transforms in the drawing plane:
// double-precision user units (points), origin at the top left, y growing
// downwards, as every view and drawing routine of the layer measures them.

struct CGPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    constexpr CGRect() = default;
    constexpr CGRect(double x, double y, double width, double height)
        : origin{x, y}, size{width, height} {}
    constexpr CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}

    static constexpr CGRect zero() { return {}; }

    // Measures of the standardised rectangle: a negative width or height
    // counts from the other edge, so width() and height() are never negative.
    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    double midX() const { return (minX() + maxX()) / 2.0; }
    double midY() const { return (minY() + maxY()) / 2.0; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }

    CGRect standardized() const { return {minX(), minY(), width(), height()}; }
    bool isEmpty() const { return size.width == 0.0 || size.height == 0.0; }

    // Half-open containment: the left and top edges belong to the
    // rectangle, the right and bottom edges do not.
    bool contains(CGPoint p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // True when the two overlap in an area; touching edges do not count.
    bool intersects(const CGRect& other) const;
    CGRect intersection(const CGRect& other) const;
    CGRect unionWith(const CGRect& other) const;
    CGRect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    CGRect insetBy(double dx, double dy) const {
        const CGRect r = standardized();
        return {r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy};
    }

    bool operator==(const CGRect&) const = default;
};

// The matrix [a b 0; c d 0; tx ty 1]: a point (x, y) maps to
// (a x + c y + tx, b x + d y + ty).
struct CGAffineTransform {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

    static constexpr CGAffineTransform identity() { return {}; }
    static CGAffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static CGAffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static CGAffineTransform makeRotation(double radians);

    bool isIdentity() const { return *this == identity(); }

    // This transform followed by `then`.
    CGAffineTransform concatenating(const CGAffineTransform& then) const;
    CGAffineTransform scaledBy(double sx, double sy) const {
        return makeScale(sx, sy).concatenating(*this);
    }
    CGAffineTransform translatedBy(double x, double y) const {
        return makeTranslation(x, y).concatenating(*this);
    }
    CGAffineTransform inverted() const;

    CGPoint apply(CGPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding rectangle of the transformed rectangle.
    CGRect apply(const CGRect& r) const;

    bool operator==(const CGAffineTransform&) const = default;
};

struct UIEdgeInsets {
    double top = 0.0, left = 0.0, bottom = 0.0, right = 0.0;
    bool operator==(const UIEdgeInsets&) const = default;
};

inline CGRect inset(const CGRect& r, const UIEdgeInsets& e) {
    const CGRect s = r.standardized();
    return {s.origin.x + e.left, s.origin.y + e.top, s.size.width - e.left - e.right,
            s.size.height - e.top - e.bottom};
}

}  // namespace platform::ui
