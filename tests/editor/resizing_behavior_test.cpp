/*
 * Checks how a rectangle is resized into a target and centred there under four rules, at three
 * levels: a free function, a frame record that keeps the factors, and the panel's base record. The
 * resized rectangle is the return value, while the factors leave by a side path, an out parameter
 * or a stored field. The later tests therefore look at what stays stored when a call has nothing
 * to scale.
 */
#include "editor/plugin_frame_base_ex.h"
#include "editor/resizing_behavior.h"
#include "editor/zov_parametric_view_base.h"
#include "tests/editor/panel_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace zov;
using zov::test::expectRect;
using platform::ui::CGRect;
using platform::ui::CGSize;

// Four and minus one lie just outside the valid range on either side and give an empty result, not
// a default rule.
TEST(ResizingBehaviorTest, RawValuesZeroToThreeNameTheFourRules) {
    EXPECT_EQ(resizingBehavior(0), ResizingBehavior::fit);
    EXPECT_EQ(resizingBehavior(1), ResizingBehavior::fill);
    EXPECT_EQ(resizingBehavior(2), ResizingBehavior::stretch);
    EXPECT_EQ(resizingBehavior(3), ResizingBehavior::oneToOne);
    EXPECT_FALSE(resizingBehavior(4));
    EXPECT_FALSE(resizingBehavior(-1));
}

TEST(ResizingBehaviorTest, EachRuleResizesAndCentres) {
    struct Case {
        ResizingBehavior behavior;
        CGRect rect, target, result;
        CGSize factors;
    };
    // For 100 by 50 in a 200 by 200 target the ratios are 2 and 4. Fit uses the smaller on both
    // axes, fill the larger, stretch each on its own axis, oneToOne neither. Fill gives 400 by 200
    // about the target's centre (110, 110), so its left edge is at 110 - 200 = -90.
    const Case cases[] = {
        // The panel canvas in a 1024 by 768 view.
        {ResizingBehavior::fit, {0, 0, 512, 512}, {0, 0, 1024, 768}, {128, 0, 768, 768}, {1.5, 1.5}},
        {ResizingBehavior::fill, {0, 0, 512, 512}, {0, 0, 1024, 768}, {0, -128, 1024, 1024}, {2, 2}},
        {ResizingBehavior::stretch, {0, 0, 512, 512}, {0, 0, 1024, 768}, {0, 0, 1024, 768}, {2, 1.5}},
        {ResizingBehavior::oneToOne, {0, 0, 512, 512}, {0, 0, 1024, 768}, {256, 128, 512, 512}, {1, 1}},
        // A drawing half as high as wide in a square target off the origin.
        {ResizingBehavior::fit, {0, 0, 100, 50}, {10, 10, 200, 200}, {10, 60, 200, 100}, {2, 2}},
        {ResizingBehavior::fill, {0, 0, 100, 50}, {10, 10, 200, 200}, {-90, 10, 400, 200}, {4, 4}},
        {ResizingBehavior::stretch, {0, 0, 100, 50}, {10, 10, 200, 200}, {10, 10, 200, 200}, {2, 4}},
        {ResizingBehavior::oneToOne, {0, 0, 100, 50}, {10, 10, 200, 200}, {60, 85, 100, 50}, {1, 1}},
        // A rectangle with a negative width is standardised first.
        {ResizingBehavior::fit, {100, 0, -100, 50}, {0, 0, 200, 200}, {0, 50, 200, 100}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.behavior));
        // Starts from factors that no case expects, so a call that left them unwritten would fail.
        CGSize factors{-1, -1};
        expectRect(applyResizing(c.behavior, c.rect, c.target, &factors), c.result);
        EXPECT_EQ(factors, c.factors);
    }
}

TEST(ResizingBehaviorTest, AnEqualOrEmptyTargetReturnsTheRectAndKeepsTheOldFactors) {
    PluginFrameBaseEx frame;
    // A marker that no scaling here yields: if it survives, the early return wrote nothing.
    frame.viewScale = {7, 7};
    const CGRect rect{0, 0, 100, 50};
    for (const CGRect& target : {rect, CGRect::zero()}) {
        EXPECT_EQ(PluginFrameBaseEx::apply(ResizingBehavior::fill, rect, target, frame), rect);
        EXPECT_EQ(frame.viewScale, (CGSize{7, 7}));
    }
    // The same frame with a real target is overwritten, so the kept 7s came from the targets and
    // not from the frame.
    EXPECT_EQ(PluginFrameBaseEx::apply(ResizingBehavior::fill, rect, {10, 10, 200, 200}, frame),
              (CGRect{-90, 10, 400, 200}));
    EXPECT_EQ(frame.viewScale, (CGSize{4, 4}));
}

TEST(ResizingBehaviorTest, ThePanelKeepsTheFactorsOfItsLastGlobalScaling) {
    ZovParametricViewBase base;
    const CGRect canvas{0, 0, 512, 512};
    EXPECT_EQ(base.applyScaling(canvas, {0, 0, 1024, 768}), (CGRect{128, 0, 768, 768}));
    EXPECT_EQ(base.scaling, (CGSize{1, 1})) << "only the global scaling stores its factors";

    EXPECT_EQ(base.applyScalingGlobal(canvas, {0, 0, 1024, 768}), (CGRect{128, 0, 768, 768}));
    EXPECT_EQ(base.scaling, (CGSize{1.5, 1.5}));
    EXPECT_EQ(base.getScalingFactor(), 1.5f);

    // Neither call may reset the factors to 1; the panel goes on using 1.5 from the call before.
    EXPECT_EQ(base.applyScalingGlobal(canvas, canvas), canvas);
    EXPECT_EQ(base.applyScalingGlobal(canvas, CGRect::zero()), canvas);
    EXPECT_EQ(base.scaling, (CGSize{1.5, 1.5}));
}

}  // namespace
