/*
 * Recognises a drag and measures it from a movable start point. start_ is kept in window
 * coordinates and set at touch-down; translation() compares it with the current location, and
 * setTranslation() shifts it. Crossing minimumDistance begins the gesture but leaves start_ alone,
 * so the first translation includes the distance already covered.
 */
#include "platform/ui/pan_gesture_recognizer.h"

#include "platform/ui/view.h"

#include <cmath>

namespace platform::ui {

CGPoint UIPanGestureRecognizer::translation(const UIView* in) const {
    const CGPoint now = location(in);
    // Both points are converted before subtracting, so the result is in the view's own
    // coordinates.
    const CGPoint from = in ? in->convertFromWindow(start_) : start_;
    return {now.x - from.x, now.y - from.y};
}

void UIPanGestureRecognizer::setTranslation(CGPoint t, const UIView* in) {
    const CGPoint now = location(in);
    // Moves the start so that translation() returns t now: with the finger at x = 150 and t.x =
    // 30, the start becomes 120. A zero t restarts the measurement at the finger.
    const CGPoint from{now.x - t.x, now.y - t.y};
    start_ = in ? in->convertToWindow(from) : from;
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    start_ = lastLocationInWindow_;
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    if (state() == UIGestureRecognizerState::possible) {
        if (std::hypot(lastLocationInWindow_.x - start_.x, lastLocationInWindow_.y - start_.y) >=
            minimumDistance) {
            setState(UIGestureRecognizerState::began);
        }
    } else if (state() == UIGestureRecognizerState::began || state() == UIGestureRecognizerState::changed) {
        setState(UIGestureRecognizerState::changed);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    if (state() == UIGestureRecognizerState::began || state() == UIGestureRecognizerState::changed) {
        setState(UIGestureRecognizerState::ended);
    } else {
        setState(UIGestureRecognizerState::failed);
    }
}

}  // namespace platform::ui
