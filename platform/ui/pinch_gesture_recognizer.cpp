/*
 * Holds the scale and centre of a two-finger gesture that is fed in step by step through pinch(),
 * and fails when touches end before one began.
 */
#include "platform/ui/pinch_gesture_recognizer.h"

namespace platform::ui {

void UIPinchGestureRecognizer::pinch(UIGestureRecognizerState state, double newScale, CGPoint center) {
    // Scale and centre are stored before the state changes, so code that reacts to the change
    // reads this step's values.
    scale = newScale;
    lastLocationInWindow_ = center;
    setState(state);
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    if (state() == UIGestureRecognizerState::possible) {
        setState(UIGestureRecognizerState::failed);  // one finger is no pinch
    }
}

void UIPinchGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    scale = 1.0;
}

}  // namespace platform::ui
