/*
 * Checks which points shapes contain, and their bounds, with points near the outlines that tell a
 * rounded shape from its bounding box.
 */
#include "platform/ui/bezier_path.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

TEST(BezierPathTest, ContainmentFollowsTheShape) {
    struct Case {
        const char* what;
        UIBezierPath path;
        CGPoint point;
        bool inside;
    };
    // The rectangle spans x 72 to 411 and y 89 to 130, so 71 and 131 miss by one. The rounded
    // corner's arc is centred on (20, 20), and (1, 1) lies about 26.9 from it, beyond the radius
    // of 20.
    const Case cases[] = {
        {"rectangle inside", UIBezierPath::rect({72, 89, 339, 41}), {100, 100}, true},
        {"rectangle left of it", UIBezierPath::rect({72, 89, 339, 41}), {71, 100}, false},
        {"rectangle below it", UIBezierPath::rect({72, 89, 339, 41}), {100, 131}, false},
        {"rounded corner cut off", UIBezierPath::roundedRect({0, 0, 100, 100}, 20), {1, 1}, false},
        {"rounded edge middle", UIBezierPath::roundedRect({0, 0, 100, 100}, 20), {1, 50}, true},
        {"oval centre", UIBezierPath::ovalIn({0, 0, 100, 50}), {50, 25}, true},
        {"oval corner", UIBezierPath::ovalIn({0, 0, 100, 50}), {5, 5}, false},
        {"empty path", UIBezierPath(), {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.path.contains(c.point), c.inside);
    }
}

TEST(BezierPathTest, BoundsOfShapesAndTransformedPaths) {
    EXPECT_EQ(UIBezierPath().bounds(), CGRect::zero());
    EXPECT_EQ(UIBezierPath::rect({429, 71, 50, 400}).bounds(), CGRect(429, 71, 50, 400));
    UIBezierPath path = UIBezierPath::roundedRect({0, 0, 10, 10}, 2);
    // Moves the path in place, so the bounds start at 5 and keep their width.
    path.apply(CGAffineTransform::makeTranslation(5, 5));
    const CGRect b = path.bounds();
    EXPECT_NEAR(b.origin.x, 5, 1e-9);
    EXPECT_NEAR(b.size.width, 10, 1e-9);
}

TEST(BezierPathTest, CornerRadiusIsLimitedToHalfTheShorterSide) {
    // A radius larger than the shape makes a capsule, not a broken path.
    const UIBezierPath capsule = UIBezierPath::roundedRect({0, 0, 100, 20}, 50);
    // The radius of 50 becomes 10, with the left end centred on (10, 10): (1, 10) is 9 away,
    // inside, and (1, 1) about 12.7, outside.
    EXPECT_TRUE(capsule.contains({50, 10}));
    EXPECT_TRUE(capsule.contains({1, 10}));
    EXPECT_FALSE(capsule.contains({1, 1}));
    EXPECT_NEAR(capsule.bounds().size.height, 20, 1e-9);
}

}  // namespace
