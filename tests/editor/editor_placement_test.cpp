/*
 * Sends touches, pinches and presses into the editor's window and checks where the plug-in view
 * ends up, which controls show and whether touches are locked. Gestures go in at window points;
 * the manual clock is then run forward so that timed ones finish, and the controller's state is
 * read. The window exists only after show() or connect(), so one of them comes before the first
 * touch. In the 1000 x 600 window the view is a 600 square at x 200, which leaves a margin of 200
 * points on either side for touches that must miss the panel. A moved or scaled view keeps its
 * frame until the next layout.
 */
#include "tests/editor/editor_fixture.h"

#include "platform/dispatch/run_loop.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::CGPoint;
using platform::ui::CGRect;
using platform::ui::CGSize;

class EditorPlacementTest : public zov::test::EditorTest {
protected:
    CGRect pluginFrame() const { return controller_->pluginView->frame(); }
    // One finger from `from` to `to`, passing a point 20 points on (where
    // the pan begins).
    void drag(CGPoint from, CGPoint to) {
        window_->touchDown(from);
        window_->touchMove({from.x + 20, from.y});
        window_->touchMove(to);
        window_->touchUp(to);
        platform::dispatch::RunLoop::main().runUntilIdle();
    }
    // Marks the view as needing layout first, because layoutIfNeeded() passes over a view that has
    // no layout pending.
    void relayout() {
        controller_->view()->setNeedsLayout();
        window_->layoutIfNeeded();
    }
    // Holds for 0.6 seconds, enough for the long press to be recognised, then gives the release
    // half a second to settle, after which touchesLocked is expected to be clear.
    void longPress(CGPoint at) {
        window_->touchDown(at);
        platform::dispatch::RunLoop::main().run(0.6);
        window_->touchUp(at);
        platform::dispatch::RunLoop::main().run(0.5);
    }
};

TEST_F(EditorPlacementTest, ThePluginViewIsTheLargestCentredSquare) {
    struct Case {
        CGSize root;
        CGRect placed;
    };
    // The side is the shorter edge and the rest is split evenly: 1000 x 600 gives 600, with (1000
    // - 600) / 2 = 200 to the left.
    const Case cases[] = {
        {{1000, 600}, {200, 0, 600, 600}},
        {{600, 1000}, {0, 200, 600, 600}},
        {{700, 700}, {0, 0, 700, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.root.width << " x " << c.root.height);
        controller_ = std::make_shared<zov::AudioUnitViewController>();
        show(c.root);
        EXPECT_EQ(pluginFrame(), c.placed);
        EXPECT_EQ(controller_->mainView->frame(), (CGRect{0, 0, c.placed.size.width, c.placed.size.height}))
            << "the panel fills the plug-in view";
    }
}

TEST_F(EditorPlacementTest, APanMovesTheViewUntilTheNextLayout) {
    connect();
    drag({100, 300}, {150, 280});  // in the margin beside the plug-in view
    // The move counts from the touch down, not from the point where the pan begins: 50 right and
    // 20 up take (200, 0) to (250, -20).
    EXPECT_EQ(pluginFrame(), (CGRect{250, -20, 600, 600}));
    EXPECT_FALSE(controller_->lockAutoLayout);
    EXPECT_EQ(controller_->controlFrame, pluginFrame());
    relayout();
    EXPECT_EQ(pluginFrame(), (CGRect{200, 0, 600, 600}));
}

TEST_F(EditorPlacementTest, APanMovesNothingWhileLockedOrFrozen) {
    connect();
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"the brightness slider is shown", [&] { controller_->contrastButton->press(); }},
        {"the view is frozen", [&] { controller_->freezeButton->press(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        drag({100, 300}, {150, 280});
        EXPECT_EQ(pluginFrame(), (CGRect{200, 0, 600, 600}));
        // Both buttons toggle, so the second press undoes the first. Without it the slider would
        // still lock the view in the second case, and the row drag below would prove nothing.
        c.setUp();  // and back
    }
    // A drag on a row edits the row and leaves the view where it is.
    drag({400, 200}, {480, 200});
    EXPECT_EQ(pluginFrame(), (CGRect{200, 0, 600, 600}));
}

TEST_F(EditorPlacementTest, APinchScalesAboutTheCentreWithinItsLimits) {
    connect();
    const CGPoint centre{500, 300};
    window_->pinch(centre, {1.0, 0.2});
    EXPECT_EQ(pluginFrame(), (CGRect{200, 0, 600, 600})) << "120 wide is too small";
    window_->pinch(centre, {1.0, 3.0});
    // 600 x 3 = 1800, and half of that off the centre (500, 300) gives the origin (-400, -600).
    EXPECT_EQ(pluginFrame(), (CGRect{-400, -600, 1800, 1800}));
    EXPECT_FALSE(controller_->lockAutoLayout);

    // Exactly 128 and exactly 2048 wide are accepted; a step past a limit
    // keeps the last accepted size.
    controller_ = std::make_shared<zov::AudioUnitViewController>();
    show({1024, 1024});
    ASSERT_EQ(pluginFrame(), (CGRect{0, 0, 1024, 1024}));
    // 1024 x 0.125 is exactly 128 and is taken; 1024 x 0.12 is 122.88 and is refused, so the frame
    // stays at 512 - 64 = 448.
    window_->pinch({512, 512}, {1.0, 0.125, 0.12});
    EXPECT_EQ(pluginFrame(), (CGRect{448, 448, 128, 128}));
    // Back to 1024 wide, so that the factor 2.0 reaches exactly 2048 and 2.01 goes past it.
    relayout();
    window_->pinch({512, 512}, {1.0, 2.0, 2.01});
    EXPECT_EQ(pluginFrame(), (CGRect{-512, -512, 2048, 2048}));

    // Frozen: no pinch.
    relayout();
    controller_->freezeButton->press();
    window_->pinch({512, 512}, {1.0, 1.5});
    // 1.5 would give 1536, well within the limits, so it is the freeze alone that holds the view.
    EXPECT_EQ(pluginFrame(), (CGRect{0, 0, 1024, 1024}));
}

TEST_F(EditorPlacementTest, ADoubleTapFitsAFrozenMovedViewAgain) {
    connect();
    drag({100, 300}, {150, 280});
    // Frozen after the drag, since a frozen view takes no pan. The lock is set by hand to show
    // that the double tap clears it.
    controller_->freezeButton->press();
    controller_->touchesLocked = true;
    window_->tap({100, 300});
    window_->tap({100, 300});
    platform::dispatch::RunLoop::main().run(0.5);
    EXPECT_EQ(pluginFrame(), (CGRect{200, 0, 600, 600}));
    EXPECT_FALSE(controller_->touchesLocked);
}

TEST_F(EditorPlacementTest, ALongPressShowsAndHidesTheTwoButtons) {
    connect();
    const auto& contrast = *controller_->contrastButton;
    const auto& freeze = *controller_->freezeButton;
    ASSERT_TRUE(contrast.isHidden() && freeze.isHidden());

    // Spelled out instead of calling longPress(), to look while the finger is still down: the
    // buttons are already there and touches stay locked until after the release.
    window_->touchDown({100, 300});
    platform::dispatch::RunLoop::main().run(0.6);
    EXPECT_FALSE(contrast.isHidden());
    EXPECT_FALSE(freeze.isHidden());
    EXPECT_TRUE(controller_->touchesLocked);
    window_->touchUp({100, 300});
    platform::dispatch::RunLoop::main().run(0.5);
    EXPECT_FALSE(controller_->touchesLocked);
    EXPECT_EQ(contrast.alpha(), 1.0);

    controller_->contrastButton->press();  // shows the slider
    ASSERT_FALSE(controller_->brightnessSlider->isHidden());
    longPress({100, 300});
    EXPECT_TRUE(contrast.isHidden());
    EXPECT_TRUE(freeze.isHidden());
    EXPECT_TRUE(controller_->brightnessSlider->isHidden());
    EXPECT_FALSE(controller_->touchesLocked);
}

TEST_F(EditorPlacementTest, ARowPressedAndDraggedIsOneGesture) {
    // At this size the view fills the window from its origin, so window points and panel points
    // are the same.
    connect({512, 512});
    const double delay = rowValue(3);
    // Held on the row of parameter 3 past the long press's duration, then
    // dragged down: the row's value follows, the buttons stay hidden.
    window_->touchDown({200, 380});
    platform::dispatch::RunLoop::main().run(0.8);
    window_->touchMove({200, 460});
    window_->touchUp({200, 460});
    platform::dispatch::RunLoop::main().run(0.5);
    EXPECT_TRUE(controller_->contrastButton->isHidden());
    EXPECT_TRUE(controller_->freezeButton->isHidden());
    // Dragging down lowers the value: 80 points take off 0.1.
    EXPECT_NEAR(rowValue(3), delay - 0.1, 1e-6);
    EXPECT_EQ(pluginFrame(), (CGRect{0, 0, 512, 512}));
    EXPECT_FALSE(controller_->touchesLocked);

    // A long press on the title, beside every touch area, is the editor's:
    // it shows the buttons and ends the panel's touch at once.
    window_->touchDown({100, 30});
    platform::dispatch::RunLoop::main().run(0.6);
    EXPECT_FALSE(controller_->contrastButton->isHidden());
    EXPECT_FALSE(controller_->mainView->isLocked());
    EXPECT_TRUE(controller_->touchesLocked);
    window_->touchUp({100, 30});
    platform::dispatch::RunLoop::main().run(0.5);
    EXPECT_FALSE(controller_->touchesLocked);

    // The brightness slider, dragged after a pause, stays the slider's.
    controller_->contrastButton->press();
    const CGRect track = controller_->brightnessSlider->frame();
    // The slider's frame is in the plug-in view's coordinates, while touches need window points.
    const CGPoint from = controller_->pluginView->convertToWindow({track.midX(), track.midY()});
    window_->touchDown(from);
    platform::dispatch::RunLoop::main().run(0.8);
    window_->touchMove({from.x + 100, from.y});
    window_->touchUp({from.x + 100, from.y});
    platform::dispatch::RunLoop::main().run(0.5);
    EXPECT_FALSE(controller_->brightnessSlider->isHidden());
    EXPECT_GT(controller_->brightnessSlider->value(), 0.6f);
    EXPECT_EQ(pluginFrame(), (CGRect{0, 0, 512, 512}));
}

TEST_F(EditorPlacementTest, TheTransformHelpers) {
    show();
    auto& view = *controller_->infoView;
    controller_->doTranslationTransform(view, {10, 10, 300, 300}, {5, -5});
    // The offset is added to the rectangle passed in, not to the view's own frame: 10 + 5 and 10 -
    // 5.
    EXPECT_EQ(view.frame(), (CGRect{15, 5, 300, 300}));
    controller_->doScalingTransform(view, {0, 0, 300, 300}, 0.8);  // 240 wide: below 256
    EXPECT_EQ(view.frame(), (CGRect{15, 5, 300, 300}));
    controller_->doScalingTransform(view, {0, 0, 300, 300}, 2.0);
    // Scaled about the centre (150, 150) of the rectangle passed in, so 150 - 300 = -150; the
    // frame left at (15, 5) plays no part.
    EXPECT_EQ(view.frame(), (CGRect{-150, -150, 600, 600}));
}

}  // namespace
