/*
 * Checks that pinning a view to its superview swaps frame-based placement for four edge
 * constraints, and that the view then follows the superview's size. A test builds a small tree of
 * shared views, pins the innermost one and reads back flags, constraints or frames. The
 * constraints are looked up on the superview, not on the pinned view, and new frames appear only
 * after a layout pass.
 */
#include "common/ui/view_extensions.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

TEST(PinToSuperviewEdgesTest, AViewWithoutSuperviewIsLeftAlone) {
    auto view = std::make_shared<UIView>(CGRect(1, 2, 3, 4));
    zov::pinToSuperviewEdges(*view);
    EXPECT_TRUE(view->translatesAutoresizingMaskIntoConstraints);
    EXPECT_TRUE(view->constraints().empty());
    EXPECT_EQ(view->frame(), CGRect(1, 2, 3, 4));
}

TEST(PinToSuperviewEdgesTest, FourEdgeConstraintsInOrderOnTheSuperview) {
    auto area = std::make_shared<UIView>(CGRect(0, 0, 640, 480));
    auto editor = std::make_shared<UIView>(CGRect(0, 0, 100, 100));
    area->addSubview(editor);
    zov::pinToSuperviewEdges(*editor);
    EXPECT_FALSE(editor->translatesAutoresizingMaskIntoConstraints);
    const auto& constraints = area->constraints();
    // This stops the test on a wrong count, because the loop below indexes four entries.
    ASSERT_EQ(constraints.size(), 4u);
    const NSLayoutAttribute order[] = {NSLayoutAttribute::top, NSLayoutAttribute::leading,
                                       NSLayoutAttribute::bottom, NSLayoutAttribute::trailing};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& c = constraints[i];
        EXPECT_TRUE(c->isActive());
        EXPECT_EQ(c->firstItem(), editor);
        EXPECT_EQ(c->secondItem(), area);
        EXPECT_EQ(c->firstAttribute(), order[i]);
        EXPECT_EQ(c->secondAttribute(), order[i]);
        EXPECT_EQ(c->relation(), NSLayoutRelation::equal);
        EXPECT_EQ(c->multiplier(), 1.0);
        EXPECT_EQ(c->constant, 0.0);
    }
}

TEST(PinToSuperviewEdgesTest, ThePinnedViewFillsAndFollowsItsSuperview) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 2000, 2000));
    auto area = std::make_shared<UIView>(CGRect(40, 30, 640, 480));
    auto editor = std::make_shared<UIView>(CGRect(5, 5, 10, 10));
    root->addSubview(area);
    area->addSubview(editor);
    zov::pinToSuperviewEdges(*editor);
    // The origins differ from zero in two of these sizes, yet the expected origin stays (0, 0),
    // because a frame is given in its superview's coordinates.
    for (const CGRect size : {CGRect(40, 30, 640, 480), CGRect(0, 0, 1024, 768), CGRect(10, 10, 300, 400)}) {
        area->setFrame(size);
        root->layoutIfNeeded();
        EXPECT_EQ(editor->frame(), CGRect(0, 0, size.size.width, size.size.height));
    }
}

}  // namespace
