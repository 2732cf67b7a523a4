#pragma once

#include "platform/ui/view.h"

#include <memory>

namespace platform::ui {

class UIViewController;

// The root of a view tree on screen. It shows its root view controller's
// view (and what that controller presents) filling its bounds, and it is
// where touches come in: a host or a test plays one finger with touchDown,
// touchMove and touchUp (window coordinates), and the window hit-tests,
// hands the touches to the view and to the gesture recognisers of the view
// and its ancestors. A touch is one gesture: when a recogniser takes it
// (also when a timer decides, as for a long press), the other recognisers
// fail, and the view's touch is cancelled there and then if the recogniser
// cancels touches. Main thread only.
class UIWindow : public UIView {
public:
    explicit UIWindow(const CGRect& frame);

    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    // Loads the controller's view, adds it filling the window and lays out.
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);
    void makeKeyAndVisible();
    bool isKeyWindow() const { return key_; }

    // One finger. A touch-down lays the tree out first. The tap count grows
    // for touches that go down within 0.35 s and 20 points of the last
    // one's lift.
    void touchDown(CGPoint point);
    void touchMove(CGPoint point);
    void touchUp(CGPoint point);
    void touchCancel();
    // Taps once at the point (down and up).
    void tap(CGPoint point);

    // Two fingers pinching about `center`: the pinch recognisers of the
    // view under it and of its ancestors get began with the first scale,
    // changed with each further one and ended.
    void pinch(CGPoint center, const std::vector<double>& scales);

private:
    struct Gesture;
    void deliver(UITouchPhase phase, CGPoint point);
    void finishSequence();

    std::shared_ptr<UIViewController> root_;
    bool key_ = false;
    std::shared_ptr<Gesture> gesture_;
    double lastLiftTime_ = -1.0;
    CGPoint lastLiftPoint_;
    int lastTapCount_ = 0;
};

}  // namespace platform::ui
