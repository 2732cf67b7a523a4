/*
 * Tests how layout constraints turn into frames and when a layout pass runs. Views are put into a
 * tree first, then constraints between their anchors are activated, and layoutIfNeeded computes
 * the frames that the tests read. The remaining tests follow the lifetime of a constraint as views
 * leave the tree, and the call a controller gets after its root view is laid out.
 */
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::ui;

TEST(LayoutTest, EdgeConstraintsPlaceTheViewAndFollowTheSuperview) {
    auto super = std::make_shared<UIView>(CGRect(0, 0, 300, 200));
    auto view = std::make_shared<UIView>(CGRect(5, 5, 10, 10));
    super->addSubview(view);
    // Hands the frame over to the constraints; the starting frame of (5, 5, 10, 10) leaves no
    // trace in the result.
    view->translatesAutoresizingMaskIntoConstraints = false;
    NSLayoutConstraint::activate({
        view->topAnchor().constraint(super->topAnchor(), 10),
        view->leadingAnchor().constraint(super->leadingAnchor(), 20),
        view->bottomAnchor().constraint(super->bottomAnchor(), -30),
        view->trailingAnchor().constraint(super->trailingAnchor(), -40),
    });
    super->layoutIfNeeded();
    // Constants are added to the superview's edge, so the bottom and trailing insets are negative:
    // the width is 300 - 20 - 40 = 240 and the height 200 - 10 - 30 = 160.
    EXPECT_EQ(view->frame(), CGRect(20, 10, 240, 160));
    super->setFrame({0, 0, 500, 400});
    super->layoutIfNeeded();
    EXPECT_EQ(view->frame(), CGRect(20, 10, 440, 360));
}

TEST(LayoutTest, SizeWithCentreOrOneEdge) {
    auto super = std::make_shared<UIView>(CGRect(0, 0, 300, 200));
    auto centred = std::make_shared<UIView>();
    auto corner = std::make_shared<UIView>();
    super->addSubview(centred);
    super->addSubview(corner);
    for (const auto& v : {centred, corner}) v->translatesAutoresizingMaskIntoConstraints = false;
    NSLayoutConstraint::activate({
        centred->widthAnchor().constraint(100.0),
        centred->heightAnchor().constraint(50.0),
        centred->centerXAnchor().constraint(super->centerXAnchor()),
        centred->centerYAnchor().constraint(super->centerYAnchor()),
        corner->widthAnchor().constraint(80.0),
        corner->heightAnchor().constraint(40.0),
        corner->topAnchor().constraint(super->topAnchor(), 6),
        corner->trailingAnchor().constraint(super->trailingAnchor(), -12),
    });
    super->layoutIfNeeded();
    // Centring gives (300 - 100) / 2 = 100 and (200 - 50) / 2 = 75. The corner's x follows from
    // its trailing edge and width: 300 - 12 - 80 = 208.
    EXPECT_EQ(centred->frame(), CGRect(100, 75, 100, 50));
    EXPECT_EQ(corner->frame(), CGRect(208, 6, 80, 40));
}

TEST(LayoutTest, ConstraintsLiveOnTheCommonAncestorAndLeaveWithTheView) {
    auto super = std::make_shared<UIView>(CGRect(0, 0, 100, 100));
    auto view = std::make_shared<UIView>();
    super->addSubview(view);
    const auto c = view->topAnchor().constraint(super->topAnchor());
    c->setActive(true);
    ASSERT_EQ(super->constraints().size(), 1u);
    EXPECT_TRUE(c->isActive());
    // Leaving the tree breaks the link to the superview, so the constraint is taken off it and
    // turns inactive, though the test still holds it.
    view->removeFromSuperview();
    EXPECT_TRUE(super->constraints().empty());
    EXPECT_FALSE(c->isActive());
    // Views in different trees share no ancestor: nothing is installed.
    auto stranger = std::make_shared<UIView>();
    const auto loose = view->topAnchor().constraint(stranger->topAnchor());
    loose->setActive(true);
    EXPECT_FALSE(loose->isActive());
}

class LayoutCounter : public UIViewController {
public:
    void viewDidLayoutSubviews() override { ++layouts; }
    int layouts = 0;
};

TEST(LayoutTest, RootViewLayoutTellsItsController) {
    auto controller = std::make_shared<LayoutCounter>();
    auto view = controller->view();
    view->layoutIfNeeded();
    EXPECT_EQ(controller->layouts, 1);
    view->layoutIfNeeded();
    EXPECT_EQ(controller->layouts, 1) << "nothing changed";
    // A new frame asks for layout again, so the next call runs a second pass; the call before it
    // found nothing to do.
    view->setFrame({0, 0, 10, 10});
    view->layoutIfNeeded();
    EXPECT_EQ(controller->layouts, 2);
}

}  // namespace
