/*
 * Turns one finger's positions into a touch sequence for the view hit at touch-down and for the
 * gesture recognisers found from that view up to the root. Each sequence lives in one shared
 * Gesture: touchDown builds it, deliver feeds it every phase, and touchUp or touchCancel drops it,
 * so moves and lifts without a preceding touchDown do nothing. Recognisers hear each phase before
 * the view does, which lets a winner cut the view off in the same step. The time, place and tap
 * count of the last lift outlive the sequence, so that the next touch can continue a multi-tap.
 */
#include "platform/ui/window.h"

#include "platform/dispatch/clock.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/pinch_gesture_recognizer.h"
#include "platform/ui/view_controller.h"

#include <cmath>

namespace platform::ui {

struct UIWindow::Gesture {
    std::shared_ptr<UIView> view;
    std::shared_ptr<UITouch> touch;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers;
    bool viewBegan = false;      // the view has had touchesBegan
    bool viewCancelled = false;  // a recogniser took the touch from the view

    // One recogniser took the touch: the others give up, and the view's
    // touch ends as cancelled when the winner takes touches from views.
    void recognized(UIGestureRecognizer& winner) {
        const auto others = recognizers;
        for (const auto& other : others) {
            if (other.get() != &winner && other->isTracking()) {
                other->failForOther();
            }
        }
        // A winner that doesn't cancel touches leaves the view receiving the rest of the sequence.
        if (!winner.cancelsTouchesInView || viewCancelled || !view) {
            return;
        }
        // Set even when the view has heard nothing yet: a recogniser that wins during the began
        // phase keeps the touch from the view altogether, with no touchesCancelled either.
        viewCancelled = true;
        if (viewBegan) {
            touch->phase = UITouchPhase::cancelled;
            touch->timestamp = dispatch::Clock::now();
            const UITouchSet touches{touch};
            const UIEvent event{touch->timestamp, touches};
            view->touchesCancelled(touches, &event);
        }
    }
};

UIWindow::UIWindow(const CGRect& frame) : UIView(frame) {}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    if (root_) {
        // Asks only for a view that already exists, so the outgoing controller doesn't load one
        // just to have it removed.
        if (auto old = root_->viewIfLoaded()) old->removeFromSuperview();
    }
    root_ = controller;
    if (!root_) {
        return;
    }
    const auto view = root_->view();
    view->setFrame(bounds());
    insertSubview(view, 0);
    layoutIfNeeded();
}

void UIWindow::makeKeyAndVisible() {
    key_ = true;
    setHidden(false);
    if (root_) {
        // Layout runs between the two calls, so changes made in viewWillAppear are in place by
        // viewDidAppear.
        root_->viewWillAppear(false);
        layoutIfNeeded();
        root_->viewDidAppear(false);
    }
}

void UIWindow::touchDown(CGPoint point) {
    if (gesture_) {
        touchCancel();
    }
    // A finger lands on the screen as it is laid out: a view just shown or
    // resized has its place before the touch finds it, drawn yet or not.
    layoutIfNeeded();
    const double now = dispatch::Clock::now();
    // A negative lift time means there is no lift to continue. For example, after a lift at 10.0 s
    // at (100, 100), a touch at 10.3 s at (112, 116) is exactly 20 points away and raises the
    // count from 1 to 2.
    const bool quick = lastLiftTime_ >= 0.0 && now - lastLiftTime_ <= 0.35 &&
                       std::hypot(point.x - lastLiftPoint_.x, point.y - lastLiftPoint_.y) <= 20.0;
    auto gesture = std::make_shared<Gesture>();
    gesture->view = hitTest(point, nullptr);
    gesture->touch = std::make_shared<UITouch>();
    gesture->touch->locationInWindow = point;
    gesture->touch->previousLocationInWindow = point;
    gesture->touch->tapCount = quick ? lastTapCount_ + 1 : 1;
    gesture->touch->timestamp = now;
    gesture->touch->view = gesture->view;
    // shared_from_this needs the window to be owned by a shared_ptr before it takes touches.
    gesture->touch->window = std::static_pointer_cast<UIWindow>(shared_from_this());
    for (auto v = gesture->view; v; v = v->superview()) {
        for (const auto& recognizer : v->gestureRecognizers()) {
            if (!recognizer->isEnabled) continue;
            const auto s = recognizer->state();
            if (s == UIGestureRecognizerState::ended || s == UIGestureRecognizerState::cancelled ||
                s == UIGestureRecognizerState::failed) {
                recognizer->reset();
            }
            // A tap still waiting on the last touch belongs to that one.
            if (recognizer->isTracking()) {
                recognizer->setRecognitionHandler(
                    [weak = std::weak_ptr(gesture)](UIGestureRecognizer& winner) {
                        // The weak pointer avoids a cycle, as the gesture owns its recognisers; a
                        // recogniser that decides after the sequence was dropped finds nothing
                        // here to act on.
                        if (const auto sequence = weak.lock()) {
                            sequence->recognized(winner);
                        }
                    });
            }
            gesture->recognizers.push_back(recognizer);
        }
    }
    // Must come before deliver, which reads the sequence from this member.
    gesture_ = gesture;
    deliver(UITouchPhase::began, point);
}

void UIWindow::touchMove(CGPoint point) {
    if (gesture_) deliver(UITouchPhase::moved, point);
}

void UIWindow::touchUp(CGPoint point) {
    if (!gesture_) return;
    deliver(UITouchPhase::ended, point);
    lastLiftTime_ = dispatch::Clock::now();
    lastLiftPoint_ = point;
    lastTapCount_ = gesture_->touch->tapCount;
    finishSequence();
}

void UIWindow::touchCancel() {
    if (!gesture_) return;
    deliver(UITouchPhase::cancelled, gesture_->touch->locationInWindow);
    // A cancelled touch is no lift, so the next touch starts again at a tap count of 1.
    lastLiftTime_ = -1.0;
    finishSequence();
}

void UIWindow::tap(CGPoint point) {
    touchDown(point);
    touchUp(point);
}

void UIWindow::finishSequence() { gesture_.reset(); }

void UIWindow::deliver(UITouchPhase phase, CGPoint point) {
    // This copy keeps the sequence alive through the callbacks below, even if one of them ends it
    // and resets the member.
    const auto gesture = gesture_;
    UITouch& touch = *gesture->touch;
    // At touch-down both locations are equal, so no movement shows; a later move from (10, 10) to
    // (14, 13) keeps (10, 10) as the previous one.
    touch.previousLocationInWindow = phase == UITouchPhase::began ? point : touch.locationInWindow;
    touch.locationInWindow = point;
    touch.phase = phase;
    touch.timestamp = dispatch::Clock::now();
    const UITouchSet touches{gesture->touch};
    const UIEvent event{touch.timestamp, touches};

    for (const auto& recognizer : gesture->recognizers) {
        // Checked afresh on each turn, since a recogniser earlier in the list may have just won
        // and made this one fail.
        if (!recognizer->isTracking()) continue;
        switch (phase) {
            case UITouchPhase::began: recognizer->touchesBegan(touches, &event); break;
            case UITouchPhase::moved:
            case UITouchPhase::stationary: recognizer->touchesMoved(touches, &event); break;
            case UITouchPhase::ended: recognizer->touchesEnded(touches, &event); break;
            case UITouchPhase::cancelled: recognizer->touchesCancelled(touches, &event); break;
        }
    }
    if (!gesture->view || gesture->viewCancelled) {
        return;
    }
    switch (phase) {
        case UITouchPhase::began:
            // Set before the call, so a recogniser that takes the touch while the view handles it
            // still cancels the view.
            gesture->viewBegan = true;
            gesture->view->touchesBegan(touches, &event);
            break;
        case UITouchPhase::moved:
        case UITouchPhase::stationary: gesture->view->touchesMoved(touches, &event); break;
        case UITouchPhase::ended: gesture->view->touchesEnded(touches, &event); break;
        case UITouchPhase::cancelled: gesture->view->touchesCancelled(touches, &event); break;
    }
}

void UIWindow::pinch(CGPoint center, const std::vector<double>& scales) {
    if (scales.empty()) return;
    // Collected before any is driven, so a handler that changes the view tree doesn't alter which
    // recognisers get this pinch.
    std::vector<std::shared_ptr<UIPinchGestureRecognizer>> pinches;
    for (auto v = hitTest(center, nullptr); v; v = v->superview()) {
        for (const auto& recognizer : v->gestureRecognizers()) {
            if (auto pinch = std::dynamic_pointer_cast<UIPinchGestureRecognizer>(recognizer);
                pinch && pinch->isEnabled) {
                pinch->reset();
                pinches.push_back(pinch);
            }
        }
    }
    for (const auto& pinch : pinches) {
        // Scales of 1.0, 1.5 and 2.0 give began 1.0, changed 1.5, changed 2.0 and ended 2.0; a
        // single scale gives just began and ended with that value.
        pinch->pinch(UIGestureRecognizerState::began, scales.front(), center);
        for (std::size_t i = 1; i < scales.size(); ++i) {
            pinch->pinch(UIGestureRecognizerState::changed, scales[i], center);
        }
        pinch->pinch(UIGestureRecognizerState::ended, scales.back(), center);
    }
}

}  // namespace platform::ui
