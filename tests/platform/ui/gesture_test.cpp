/*
 * Sends synthetic touches through a UIWindow and checks two things: what the gesture recognisers
 * report to their handlers, and what the view under the finger still receives. The fixture
 * provides a window filled by one recording view, to which the tests attach recognisers. Touch
 * calls drive the movement, while RunLoop::main().run lets time pass for gestures that depend on
 * it. The later tests cover the contest for one touch: between two recognisers, and between a
 * recogniser on a superview and the view or control actually touched.
 */
#include "platform/dispatch/clock.h"
#include "platform/dispatch/run_loop.h"
#include "platform/ui/long_press_gesture_recognizer.h"
#include "platform/ui/pan_gesture_recognizer.h"
#include "platform/ui/pinch_gesture_recognizer.h"
#include "platform/ui/slider.h"
#include "platform/ui/tap_gesture_recognizer.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using platform::dispatch::ManualClockScope;
using platform::dispatch::RunLoop;
using State = UIGestureRecognizerState;

// Logs one entry per callback, however many touches the set holds. The overrides do not forward to
// UIView, so the log is the only effect of a touch here.
class CancelRecorder : public UIView {
public:
    using UIView::UIView;
    void touchesBegan(const UITouchSet&, const UIEvent*) override { events.push_back("began"); }
    void touchesMoved(const UITouchSet&, const UIEvent*) override { events.push_back("moved"); }
    void touchesEnded(const UITouchSet&, const UIEvent*) override { events.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, const UIEvent*) override { events.push_back("cancelled"); }
    std::vector<std::string> events;
};

class GestureTest : public testing::Test {
protected:
    // The main run loop is shared by the tests, so it is reset on both sides of each one;
    // otherwise a timer left by one gesture could fire during the next test.
    void SetUp() override {
        RunLoop::main().reset();
        window = std::make_shared<UIWindow>(CGRect(0, 0, 400, 400));
        view = std::make_shared<CancelRecorder>(CGRect(0, 0, 400, 400));
        window->addSubview(view);
    }
    void TearDown() override { RunLoop::main().reset(); }

    // Declared first, so it is constructed before the window and the view and destroyed after
    // them. As a fixture member it is also in place throughout SetUp and TearDown.
    ManualClockScope clock;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<CancelRecorder> view;
};

TEST_F(GestureTest, PanReportsTranslationAndTakesTheTouchesFromTheView) {
    std::vector<std::pair<State, CGPoint>> seen;
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer& g) {
        // The cast holds because this handler is installed on a pan recogniser only. The
        // translation is read during the call, since it changes with the next move.
        seen.emplace_back(g.state(), static_cast<UIPanGestureRecognizer&>(g).translation(view.get()));
    });
    view->addGestureRecognizer(pan);
    window->touchDown({100, 100});
    window->touchMove({104, 100});  // below the 10-point threshold
    window->touchMove({150, 80});
    window->touchMove({160, 70});
    window->touchUp({160, 70});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, State::began);
    // Translation counts from where the finger went down, not from where the threshold was
    // crossed: (150, 80) less (100, 100) is (50, -20).
    EXPECT_EQ(seen[0].second, (CGPoint{50, -20}));
    EXPECT_EQ(seen[1].first, State::changed);
    EXPECT_EQ(seen[2].first, State::ended);
    EXPECT_EQ(seen[2].second, (CGPoint{60, -30}));
    // The 4-point move still reaches the view. The move that starts the pan arrives as a
    // cancellation instead, and after that the view hears nothing, not even the lift.
    EXPECT_EQ(view->events, (std::vector<std::string>{"began", "moved", "cancelled"}));
}

TEST_F(GestureTest, ARecogniserThatLeavesTouchesAloneSharesThem) {
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    // With this off, the 50-point move would still be enough for a pan, yet the view gets its move
    // and its lift rather than a cancellation.
    pan->cancelsTouchesInView = false;
    view->addGestureRecognizer(pan);
    window->touchDown({100, 100});
    window->touchMove({150, 100});
    window->touchUp({150, 100});
    EXPECT_EQ(view->events, (std::vector<std::string>{"began", "moved", "ended"}));
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
    std::vector<std::string> fired;
    auto single = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { fired.push_back("single"); });
    auto twice = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { fired.push_back("double"); });
    twice->numberOfTapsRequired = 2;
    // The single tap may fire only once the double tap has failed, which makes each lone tap wait
    // for the double tap's time limit.
    single->require(twice);
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(twice);

    window->tap({50, 50});
    EXPECT_TRUE(fired.empty()) << "the single tap waits";
    RunLoop::main().run(0.5);  // the double tap gives up
    EXPECT_EQ(fired, (std::vector<std::string>{"single"}));

    fired.clear();
    // Keeps the two rounds apart, so that the tap before cannot count as the first of the next
    // pair.
    RunLoop::main().run(1.0);
    window->tap({50, 50});
    RunLoop::main().run(0.1);
    // Comes 0.1 seconds later and 2 points away, near enough in time and place to make a pair.
    window->tap({52, 50});
    EXPECT_EQ(fired, (std::vector<std::string>{"double"}));
    RunLoop::main().run(1.0);
    EXPECT_EQ(fired, (std::vector<std::string>{"double"})) << "the single tap failed with it";
}

TEST_F(GestureTest, LongPressBeginsAfterItsDurationAndEndsOnLift) {
    std::vector<State> states;
    auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& g) {
        states.push_back(g.state());
    });
    view->addGestureRecognizer(press);
    window->touchDown({100, 100});
    // The checks at 0.4 and 0.6 seconds bracket the press duration: nothing at the first, began at
    // the second, without the finger moving.
    RunLoop::main().run(0.4);
    EXPECT_TRUE(states.empty());
    RunLoop::main().run(0.2);
    EXPECT_EQ(states, (std::vector<State>{State::began}));
    window->touchUp({100, 100});
    EXPECT_EQ(states, (std::vector<State>{State::began, State::ended}));

    states.clear();
    window->touchDown({100, 100});
    window->touchMove({140, 100});  // moved away before the time was up
    RunLoop::main().run(1.0);
    window->touchUp({140, 100});
    EXPECT_TRUE(states.empty());
}

TEST_F(GestureTest, PinchReportsItsScaleFromBeganToEnded) {
    std::vector<std::pair<State, double>> seen;
    auto pinch = std::make_shared<UIPinchGestureRecognizer>([&](UIGestureRecognizer& g) {
        seen.emplace_back(g.state(), static_cast<UIPinchGestureRecognizer&>(g).scale);
    });
    view->addGestureRecognizer(pinch);
    // Each factor is relative to the start of the pinch, not to the factor before: 3.0 after 0.2
    // is reported as 3.0. Three factors give four reports, as the lift repeats the last one with
    // the ended state.
    window->pinch({200, 200}, {1.0, 0.2, 3.0});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_pair(State::began, 1.0));
    EXPECT_EQ(seen[1], std::make_pair(State::changed, 0.2));
    EXPECT_EQ(seen[2], std::make_pair(State::changed, 3.0));
    EXPECT_EQ(seen[3], std::make_pair(State::ended, 3.0));
    window->touchDown({10, 10});
    window->touchUp({10, 10});
    EXPECT_EQ(pinch->state(), State::failed) << "one finger is no pinch";
}

TEST_F(GestureTest, DisabledRecognisersAndOtherViewsSeeNothing) {
    int fired = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++fired; });
    auto other = std::make_shared<UIView>(CGRect(300, 300, 50, 50));
    window->addSubview(other);
    view->addGestureRecognizer(tap);
    // The point lies within the frames of both siblings, but `other` was added later and so is in
    // front. A recogniser sees touches on its own view and that view's descendants, not on a
    // sibling.
    window->tap({320, 320});  // lands on `other`, which is not inside `view`
    EXPECT_EQ(fired, 0);
    tap->isEnabled = false;
    window->tap({50, 50});
    EXPECT_EQ(fired, 0);
    tap->isEnabled = true;
    RunLoop::main().run(1.0);
    window->tap({50, 50});
    EXPECT_EQ(fired, 1);
}

// A view whose touches mean something of their own while `keeps` is set.
class KeepingView : public CancelRecorder {
public:
    using CancelRecorder::CancelRecorder;
    // The view under the finger is asked, even when the recogniser belongs to a superview;
    // returning false keeps the gesture from beginning.
    bool gestureRecognizerShouldBegin(const UIGestureRecognizer&) override { return !keeps; }
    bool keeps = true;
};

TEST_F(GestureTest, ATouchIsOneGesture) {
    std::vector<std::string> fired;
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer& g) {
        // Only began is logged, so each entry stands for one recognised gesture, and a second
        // entry would mean that both had claimed the touch.
        if (g.state() == State::began) fired.push_back("pan");
    });
    auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& g) {
        if (g.state() == State::began) fired.push_back("press");
    });
    view->addGestureRecognizer(pan);
    view->addGestureRecognizer(press);

    // Held still past the press duration: a long press, and the view's touch
    // is cancelled when the timer decides, not at the next move.
    window->touchDown({100, 100});
    RunLoop::main().run(0.6);
    EXPECT_EQ(fired, (std::vector<std::string>{"press"}));
    EXPECT_EQ(view->events, (std::vector<std::string>{"began", "cancelled"}));
    window->touchMove({100, 200});  // the drag that follows is no pan
    window->touchUp({100, 200});
    EXPECT_EQ(fired, (std::vector<std::string>{"press"}));
    EXPECT_EQ(view->events.size(), 2u);

    // Moved more than 10 points before the duration: a drag; the long press
    // does not come when the time is up.
    fired.clear();
    view->events.clear();
    window->touchDown({100, 100});
    RunLoop::main().run(0.1);
    window->touchMove({100, 111});
    RunLoop::main().run(1.0);
    window->touchUp({100, 111});
    EXPECT_EQ(fired, (std::vector<std::string>{"pan"}));
    EXPECT_EQ(view->events, (std::vector<std::string>{"began", "cancelled"}));

    // Exactly 10 points starts a pan while the long press could still come:
    // the pan has the touch, so the long press gives up.
    fired.clear();
    window->touchDown({100, 100});
    window->touchMove({110, 100});
    RunLoop::main().run(1.0);
    window->touchUp({110, 100});
    EXPECT_EQ(fired, (std::vector<std::string>{"pan"}));
}

TEST_F(GestureTest, AViewUnderTheFingerCanKeepItsTouch) {
    auto keeper = std::make_shared<KeepingView>(CGRect(0, 0, 200, 200));
    view->addSubview(keeper);
    std::vector<std::string> fired;
    view->addGestureRecognizer(std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& g) {
        if (g.state() == State::began) fired.push_back("press");
    }));
    view->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer& g) {
        if (g.state() == State::began) fired.push_back("pan");
    }));

    window->touchDown({50, 50});
    // The hold outlasts the press duration and the 100-point move outdoes the pan threshold, so
    // both recognisers on the superview would have begun without the keeper's refusal.
    RunLoop::main().run(0.8);
    window->touchMove({50, 150});
    window->touchUp({50, 150});
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(keeper->events, (std::vector<std::string>{"began", "moved", "ended"}));

    keeper->keeps = false;
    window->touchDown({50, 50});
    RunLoop::main().run(0.8);
    window->touchUp({50, 50});
    EXPECT_EQ(fired, (std::vector<std::string>{"press"}));

    // A control keeps its touch too: a slider dragged inside a view that pans.
    fired.clear();
    auto slider = std::make_shared<UISlider>(CGRect(0, 300, 228, 40));
    view->addSubview(slider);
    // The finger goes down one thumb radius in from the left edge, at half the slider's height,
    // and moves 200 points: far more than a pan needs, and enough to reach the full value of 1.
    window->touchDown({UISlider::thumbRadius, 320});
    window->touchMove({UISlider::thumbRadius + 200, 320});
    window->touchUp({UISlider::thumbRadius + 200, 320});
    EXPECT_TRUE(fired.empty());
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
}

}  // namespace
