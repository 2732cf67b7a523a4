/*
 * Pins down the conventions of CGRect and CGAffineTransform that layout and drawing code can trip
 * over: negative sizes, shared edges, the order of concatenation and rotated rectangles. The tests
 * work on plain values and share no state.
 */
#include "platform/ui/geometry.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

TEST(GeometryTest, RectangleMeasuresStandardiseNegativeSizes) {
    // The rectangle extends back from its origin: x runs from 10 - 4 = 6 to 10, y from 20 - 6 = 14
    // to 20.
    const CGRect r(10, 20, -4, -6);
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxX(), 10);
    EXPECT_EQ(r.minY(), 14);
    EXPECT_EQ(r.maxY(), 20);
    EXPECT_EQ(r.width(), 4);
    EXPECT_EQ(r.height(), 6);
    EXPECT_EQ(r.standardized(), CGRect(6, 14, 4, 6));
}

TEST(GeometryTest, ContainmentIsHalfOpenAndTouchingEdgesDoNotIntersect) {
    const CGRect r(0, 0, 10, 10);
    EXPECT_TRUE(r.contains({0, 0}));
    EXPECT_TRUE(r.contains({9.999, 9.999}));
    EXPECT_FALSE(r.contains({10, 5}));
    EXPECT_FALSE(r.contains({5, 10}));
    EXPECT_TRUE(r.intersects(CGRect(9, 9, 5, 5)));
    EXPECT_FALSE(r.intersects(CGRect(10, 0, 5, 5)));
    EXPECT_EQ(r.intersection(CGRect(5, 5, 10, 10)), CGRect(5, 5, 5, 5));
    // Rectangles that do not meet yield the zero rectangle, not one with a negative size.
    EXPECT_EQ(r.intersection(CGRect(20, 20, 1, 1)), CGRect::zero());
}

TEST(GeometryTest, TransformsConcatenateInOrderAndInvert) {
    // Scale first, then move: (1, 1) → (2, 2) → (12, 2).
    const auto t = CGAffineTransform::makeScale(2, 2).concatenating(CGAffineTransform::makeTranslation(10, 0));
    EXPECT_EQ(t.apply(CGPoint{1, 1}), (CGPoint{12, 2}));
    const CGPoint back = t.inverted().apply(CGPoint{12, 2});
    EXPECT_DOUBLE_EQ(back.x, 1);
    EXPECT_DOUBLE_EQ(back.y, 1);
    // translatedBy applies the translation before the receiver.
    EXPECT_EQ(CGAffineTransform::makeScale(2, 2).translatedBy(1, 0).apply(CGPoint{0, 0}), (CGPoint{2, 0}));
}

TEST(GeometryTest, TransformedRectangleIsItsBoundingBox) {
    // A quarter turn takes (x, y) to (-y, x), so the corner (10, 20) goes to (-20, 10) and the box
    // spans -20 to 0 by 0 to 10.
    const CGRect r = CGAffineTransform::makeRotation(M_PI / 2).apply(CGRect(0, 0, 10, 20));
    EXPECT_NEAR(r.origin.x, -20, 1e-9);
    EXPECT_NEAR(r.origin.y, 0, 1e-9);
    EXPECT_NEAR(r.size.width, 20, 1e-9);
    EXPECT_NEAR(r.size.height, 10, 1e-9);
}

}  // namespace
