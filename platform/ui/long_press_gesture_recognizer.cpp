/*
 * Turns a touch held in place into a long press by racing a one-shot timer against movement and
 * lifting. Touch-down stores the start point and starts the timer; if it fires while the state is
 * still possible, the gesture begins. Moving too far or lifting first stops the timer and fails
 * the gesture.
 */
#include "platform/ui/long_press_gesture_recognizer.h"

#include "platform/dispatch/timer.h"

#include <cmath>

namespace platform::ui {

UILongPressGestureRecognizer::~UILongPressGestureRecognizer() { stopTimer(); }

void UILongPressGestureRecognizer::stopTimer() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    start_ = lastLocationInWindow_;
    // Drops a timer left from an earlier touch, so that two cannot run at once.
    stopTimer();
    // The recogniser owns the timer, so a strong pointer in its callback would tie the two in a
    // cycle.
    std::weak_ptr<UIGestureRecognizer> weak = weak_from_this();
    timer_ = dispatch::Timer::scheduledTimer(minimumPressDuration, false, [weak](dispatch::Timer&) {
        if (auto self = std::static_pointer_cast<UILongPressGestureRecognizer>(weak.lock())) {
            self->timer_.reset();
            if (self->state() == UIGestureRecognizerState::possible && self->isTracking()) {
                self->setState(UIGestureRecognizerState::began);
            }
        }
    });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    if (state() == UIGestureRecognizerState::possible) {
        // The distance must exceed the limit: with 10, a move of (6, 8) is exactly 10 and still
        // passes.
        if (std::hypot(lastLocationInWindow_.x - start_.x, lastLocationInWindow_.y - start_.y) >
            allowableMovement) {
            stopTimer();
            setState(UIGestureRecognizerState::failed);
        }
    } else if (state() == UIGestureRecognizerState::began || state() == UIGestureRecognizerState::changed) {
        // Once begun, the press follows the finger with no limit on distance.
        setState(UIGestureRecognizerState::changed);
    }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    stopTimer();
    if (state() == UIGestureRecognizerState::began || state() == UIGestureRecognizerState::changed) {
        setState(UIGestureRecognizerState::ended);
    } else if (state() == UIGestureRecognizerState::possible) {
        setState(UIGestureRecognizerState::failed);
    }
}

void UILongPressGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    stopTimer();
}

}  // namespace platform::ui
