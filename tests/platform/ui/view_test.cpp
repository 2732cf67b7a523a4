/*
 * Checks the geometry, the tree, the hit testing and the change count of views. Most tests build a
 * small tree by hand and compare exact numbers, with the frame derived from centre, bounds and
 * transform. The last test walks one tree through a list of changes and reads the count around
 * each one; its cases depend on their order, because each starts from the state the one before
 * left behind.
 */
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "platform/ui/view_snapshot.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace platform::ui;

TEST(ViewTest, FrameIsTheTransformedBoundsAboutTheCentre) {
    auto view = std::make_shared<UIView>(CGRect(100, 50, 200, 100));
    EXPECT_EQ(view->center(), (CGPoint{200, 100}));
    EXPECT_EQ(view->bounds(), CGRect(0, 0, 200, 100));
    view->setTransform(CGAffineTransform::makeScale(0.5, 0.5));
    // Half of 200 by 100 is 100 by 50, and around the unchanged centre (200, 100) that starts at
    // (200 - 50, 100 - 25) = (150, 75).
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
    // A view has one superview at most, so adding it to `b` also takes it out of `a`.
    b->addSubview(child);
    EXPECT_TRUE(a->subviews().empty());
    EXPECT_EQ(child->superview(), b);
    // Accepting this would close a loop, and a walk up or down the tree would not end.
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
    // The topmost view here is a plain view, so there is no window to find, however far up the
    // search goes.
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
    // The offsets add up: (10, 20) in the panel plus (100, 100) for the panel gives (110, 120).
    EXPECT_EQ(row->convert(CGPoint{0, 0}, root.get()), (CGPoint{110, 120}));
    // Doubled about that centre, the panel covers (0, 0) to (400, 400), and the row's offset (10,
    // 20) doubles to (20, 40).
    panel->setTransform(CGAffineTransform::makeScale(2, 2));  // about its centre (200, 200)
    const CGPoint p = row->convert(CGPoint{0, 0}, root.get());
    EXPECT_DOUBLE_EQ(p.x, 20);
    EXPECT_DOUBLE_EQ(p.y, 40);
    // The way back undoes the scaling, so it is compared with a small tolerance.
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
    // Both views contain this point; the one added last lies on top and wins. At (60, 60) the
    // smaller one is out of reach.
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), above);
    EXPECT_EQ(root->hitTest({60, 60}, nullptr), below);
    // Each of the three ways to drop out of hit testing is tried alone, with the one before undone
    // first, so that a failure points to its cause.
    above->setHidden(true);
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), below);
    above->setHidden(false);
    above->isUserInteractionEnabled = false;
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), below);
    above->isUserInteractionEnabled = true;
    above->setAlpha(0.0);
    EXPECT_EQ(root->hitTest({10, 10}, nullptr), below);
    // Outside the root's own bounds the answer is null, not the root.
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
    // `a` lies one level deeper than `b` but in an earlier branch. A search level by level would
    // find `b` first.
    EXPECT_EQ(root->viewWithTag(7), a);
    EXPECT_EQ(root->viewWithTag(8), nullptr);
}

}  // namespace

// A window draws its tree again only once the change count has moved: each
// change of what a drawing would show moves it, a setter that leaves its
// value as it was does not, and neither do drawing and a layout pass that
// finds every view where it is. A change it missed would be a picture left
// stale on screen; a count that moves for nothing, a window that draws at
// rest.
TEST(ViewTest, TheChangeCountMovesWithWhatADrawingWouldShowAndOnlyWithIt) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 400, 300));
    auto view = std::make_shared<UIView>(CGRect(10, 10, 100, 50));
    auto other = std::make_shared<UIView>(CGRect(0, 0, 20, 20));
    root->addSubview(view);
    root->addSubview(other);
    auto label = std::make_shared<UILabel>(CGRect(0, 0, 80, 20));
    view->addSubview(label);
    label->setText("A");
    // `counts` says whether the change must move the count; by how much is left open.
    struct Case {
        const char* name;
        // The changes capture the views by reference, so they can run only while this test's
        // locals exist.
        std::function<void()> change;
        bool counts;
    };
    // Pairs such as "hidden" and "hidden again" need their order, since the second is a repeat
    // only after the first. The centre really moves too: the frame (20, 10, 120, 50) has its
    // centre at (80, 35), not (90, 40). "drawn" comes after the cases that ask for display and
    // layout, so the layout pass that follows it finds nothing left to do.
    const Case cases[] = {
        {"hidden", [&] { view->setHidden(true); }, true},
        {"hidden again", [&] { view->setHidden(true); }, false},
        {"shown", [&] { view->setHidden(false); }, true},
        {"alpha", [&] { view->setAlpha(0.5); }, true},
        {"the same alpha", [&] { view->setAlpha(0.5); }, false},
        {"moved", [&] { view->setFrame(CGRect(20, 10, 100, 50)); }, true},
        {"the same frame", [&] { view->setFrame(CGRect(20, 10, 100, 50)); }, false},
        {"resized", [&] { view->setFrame(CGRect(20, 10, 120, 50)); }, true},
        {"centre", [&] { view->setCenter({90, 40}); }, true},
        {"the same centre", [&] { view->setCenter({90, 40}); }, false},
        {"bounds scrolled", [&] { view->setBounds(CGRect(0, 5, 120, 50)); }, true},
        {"transform", [&] { view->setTransform(CGAffineTransform::makeScale(2, 2)); }, true},
        {"the same transform", [&] { view->setTransform(CGAffineTransform::makeScale(2, 2)); }, false},
        {"background", [&] { view->setBackgroundColor(UIColor(1, 0, 0, 1)); }, true},
        {"text", [&] { label->setText("B"); }, true},
        {"needs display", [&] { label->setNeedsDisplay(); }, true},
        {"needs layout", [&] { view->setNeedsLayout(); }, true},
        {"to the front", [&] { root->bringSubviewToFront(view); }, true},
        {"to the front where it is", [&] { root->bringSubviewToFront(view); }, false},
        {"removed", [&] { other->removeFromSuperview(); }, true},
        {"added", [&] { root->addSubview(other); }, true},
        {"drawn", [&] { EXPECT_TRUE(snapshotImage(*root, 1.0)); }, false},
        {"laid out with nothing to move", [&] { root->layoutIfNeeded(); }, false},
        {"read", [&] { EXPECT_FALSE(view->isHidden() || label->text().empty() || view->frame().isEmpty()); }, false},
    };
    // What the tree asks for before the first picture is done with.
    ASSERT_TRUE(snapshotImage(*root, 1.0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count belongs to the class and not to one view, so it is read right before the
        // change and compared right after, with nothing else in between to move it.
        const auto before = UIView::changeCount();
        c.change();
        EXPECT_EQ(UIView::changeCount() != before, c.counts);
    }
}
