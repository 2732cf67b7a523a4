#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

TEST(ViewTest, FrameIsTheTransformedBoundsAboutTheCentre) {
    auto view = std::make_shared<UIView>(CGRect(100, 50, 200, 100));
    EXPECT_EQ(view->center(), (CGPoint{200, 100}));
    EXPECT_EQ(view->bounds(), CGRect(0, 0, 200, 100));
    view->setTransform(CGAffineTransform::makeScale(0.5, 0.5));
    EXPECT_EQ(view->frame(), CGRect(150, 75, 100, 50)) << "shrinks into its centre";
    EXPECT_EQ(view->bounds(), CGRect(0, 0, 200, 100)) << "bounds do not change";
    view->setTransform(CGAffineTransform::identity());
    EXPECT_EQ(view->frame(), CGRect(100, 50, 200, 100));
}

TEST(ViewTest, HierarchyMovesViewsAndRefusesCycles) {
    auto a = std::make_shared<UIView>();
    auto b = std::make_shared<UIView>();
    auto child = std::make_shared<UIView>();
    a->addSubview(child);
    b->addSubview(child);
    EXPECT_TRUE(a->subviews().empty());
    EXPECT_EQ(child->superview(), b);
    child->addSubview(b);  // b is child's ancestor
    EXPECT_TRUE(child->subviews().empty());
    child->addSubview(child);
    EXPECT_TRUE(child->subviews().empty());
    child->removeFromSuperview();
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_TRUE(b->subviews().empty());
}

TEST(ViewTest, WindowIsFoundAtTheRootOnly) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 100, 100));
    auto view = std::make_shared<UIView>();
    auto inner = std::make_shared<UIView>();
    view->addSubview(inner);
    EXPECT_EQ(inner->window(), nullptr);
    window->addSubview(view);
    EXPECT_EQ(inner->window(), window);
}

TEST(ViewTest, PointsConvertThroughOffsetsAndTransforms) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 400, 400));
    auto panel = std::make_shared<UIView>(CGRect(100, 100, 200, 200));
    auto row = std::make_shared<UIView>(CGRect(10, 20, 50, 50));
    root->addSubview(panel);
    panel->addSubview(row);
    EXPECT_EQ(row->convert(CGPoint{0, 0}, root.get()), (CGPoint{110, 120}));
    panel->setTransform(CGAffineTransform::makeScale(2, 2));  // about its centre (200, 200)
    const CGPoint p = row->convert(CGPoint{0, 0}, root.get());
    EXPECT_DOUBLE_EQ(p.x, 20);
    EXPECT_DOUBLE_EQ(p.y, 40);
    const CGPoint back = row->convertFrom(CGPoint{20, 40}, root.get());
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
}

TEST(ViewTest, HitTestFindsTheTopmostVisibleInteractiveView) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 100, 100));
    auto below = std::make_shared<UIView>(CGRect(0, 0, 100, 100));
    auto above = std::make_shared<UIView>(CGRect(0, 0, 50, 50));
    root->addSubview(below);
    root->addSubview(above);
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), above);
    EXPECT_EQ(root->hitTest({60, 60}, nullptr), below);
    above->setHidden(true);
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), below);
    above->setHidden(false);
    above->isUserInteractionEnabled = false;
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), below);
    above->isUserInteractionEnabled = true;
    above->setAlpha(0.0);
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), below);
    EXPECT_EQ(root->hitTest({150, 10}, nullptr), nullptr);
}

TEST(ViewTest, ViewWithTagSearchesDepthFirst) {
    auto root = std::make_shared<UIView>();
    auto a = std::make_shared<UIView>();
    auto b = std::make_shared<UIView>();
    a->tag = 7;
    b->tag = 7;
    auto holder = std::make_shared<UIView>();
    holder->addSubview(a);
    root->addSubview(holder);
    root->addSubview(b);
    EXPECT_EQ(root->viewWithTag(7), a);
    EXPECT_EQ(root->viewWithTag(8), nullptr);
}

}  // namespace
