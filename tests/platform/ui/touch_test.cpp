/*
 * Sends touches through a window and checks what reaches plain views, buttons and sliders. A
 * recording view turns each touch into text in its own coordinates, so one comparison covers the
 * order, the kind and the place of the events. The controls are checked through the actions they
 * send, including the cases where they must stay silent.
 */
#include "platform/ui/button.h"
#include "platform/ui/slider.h"
#include "platform/ui/window.h"
#include "platform/dispatch/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using platform::dispatch::ManualClockScope;

// Records the touches it gets, with their locations in its own coordinates.
class TouchRecorder : public UIView {
public:
    using UIView::UIView;
    void touchesBegan(const UITouchSet& t, const UIEvent*) override { log("began", t); }
    void touchesMoved(const UITouchSet& t, const UIEvent*) override { log("moved", t); }
    void touchesEnded(const UITouchSet& t, const UIEvent*) override { log("ended", t); }
    void touchesCancelled(const UITouchSet& t, const UIEvent*) override { log("cancelled", t); }
    std::vector<std::string> events;
    int lastTapCount = 0;

private:
    void log(const std::string& what, const UITouchSet& touches) {
        // Converting to this view's coordinates is what lets a test see the view's position: a
        // touch at (110, 120) in a view placed at (100, 100) logs "10,20". The set must not be
        // empty, since its first touch is read unchecked.
        const CGPoint p = touches.front()->location(this);
        events.push_back(what + " " + std::to_string(static_cast<int>(p.x)) + "," +
                         std::to_string(static_cast<int>(p.y)));
        lastTapCount = touches.front()->tapCount;
    }
};

TEST(TouchTest, TheWindowDeliversTouchesToTheViewUnderTheFinger) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 300, 300));
    auto view = std::make_shared<TouchRecorder>(CGRect(100, 100, 100, 100));
    window->addSubview(view);
    window->touchDown({110, 120});
    window->touchMove({150, 160});
    window->touchUp({150, 160});
    EXPECT_EQ(view->events, (std::vector<std::string>{"began 10,20", "moved 50,60", "ended 50,60"}));
    window->touchDown({10, 10});  // outside: nobody
    window->touchUp({10, 10});
    EXPECT_EQ(view->events.size(), 3u);
}

// A view placed by constraints, just added and never drawn, is where the
// layout puts it when the finger comes.
TEST(TouchTest, ATouchFindsTheViewsWherePendingLayoutPutsThem) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 300, 300));
    auto view = std::make_shared<TouchRecorder>();
    window->addSubview(view);
    // Otherwise the view's empty frame would be turned into constraints of its own, in conflict
    // with the ones below.
    view->translatesAutoresizingMaskIntoConstraints = false;
    NSLayoutConstraint::activate({
        view->trailingAnchor().constraint(window->trailingAnchor()),
        view->bottomAnchor().constraint(window->bottomAnchor()),
        view->widthAnchor().constraint(100.0),
        view->heightAnchor().constraint(100.0),
    });
    // The constraints put the view at (200, 200) to (300, 300), so this point is (10, 20) inside
    // it. No layout call comes before it on purpose: the touch itself has to bring the layout up
    // to date.
    window->touchDown({210, 220});
    window->touchUp({210, 220});
    EXPECT_EQ(view->events, (std::vector<std::string>{"began 10,20", "ended 10,20"}));
}

TEST(TouchTest, QuickTouchesInOnePlaceCountAsTaps) {
    ManualClockScope clock;
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 300, 300));
    auto view = std::make_shared<TouchRecorder>(CGRect(0, 0, 300, 300));
    window->addSubview(view);
    window->tap({50, 50});
    EXPECT_EQ(view->lastTapCount, 1);
    // The gaps between taps are set here and not by how fast the test runs. A gap of 0.2 continues
    // the series, even with the finger 5 points further on, while 0.5 starts it again at 1.
    platform::dispatch::Clock::advance(0.2);
    window->tap({55, 50});
    EXPECT_EQ(view->lastTapCount, 2);
    platform::dispatch::Clock::advance(0.5);
    window->tap({55, 50});
    EXPECT_EQ(view->lastTapCount, 1) << "too late for a third tap";
}

TEST(TouchTest, ButtonSendsItsActionOnlyWhenLiftedInside) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 300, 300));
    auto button = std::make_shared<UIButton>(CGRect(10, 10, 80, 40));
    window->addSubview(button);
    int pressed = 0;
    button->addTarget([&](UIControl& sender) {
        EXPECT_EQ(&sender, button.get());
        ++pressed;
    }, UIControlEvent::touchUpInside);
    window->tap({50, 30});
    EXPECT_EQ(pressed, 1);
    window->touchDown({50, 30});
    window->touchMove({250, 250});
    window->touchUp({250, 250});
    EXPECT_EQ(pressed, 1) << "lifted far outside";
    button->setEnabled(false);
    window->tap({50, 30});
    // A disabled button stays silent for a press made by the program as well as for a tap.
    button->press();
    EXPECT_EQ(pressed, 1);
}

TEST(TouchTest, SliderFollowsTheFingerAndReportsChanges) {
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 300, 100));
    auto slider = std::make_shared<UISlider>(CGRect(0, 0, 228, 40));  // 200 points of travel
    window->addSubview(slider);
    std::vector<float> values;
    slider->addTarget([&](UIControl&) { values.push_back(slider->value()); }, UIControlEvent::valueChanged);
    // The track starts one thumb radius in from the edge, so 50 points along 200 of travel give
    // 0.25.
    window->touchDown({UISlider::thumbRadius + 50, 20});
    window->touchMove({UISlider::thumbRadius + 400, 20});
    window->touchUp({UISlider::thumbRadius + 400, 20});
    // One value comes from the touch down and one from the move. Lifting at the same place adds
    // none.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_FLOAT_EQ(values[0], 0.25f);
    EXPECT_FLOAT_EQ(values[1], 1.0f) << "clamped at the end of the track";
    // The clamp holds for the program too: -3 becomes 0, the low end of the range.
    slider->setValue(-3);
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);
    EXPECT_EQ(values.size(), 2u) << "a program's change sends nothing";
}

}  // namespace
