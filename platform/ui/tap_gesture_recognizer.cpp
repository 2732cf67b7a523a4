/*
 * Counts lifts across successive touches until there are enough, and fails the gesture when the
 * finger strays or the next touch comes too late. The count and the timer outlive a single touch;
 * reset() clears both.
 */
#include "platform/ui/tap_gesture_recognizer.h"

#include "platform/dispatch/timer.h"

#include <cmath>

namespace platform::ui {

UITapGestureRecognizer::~UITapGestureRecognizer() { stopTimer(); }

void UITapGestureRecognizer::stopTimer() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    stopTimer();
    start_ = lastLocationInWindow_;
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    // Measured from where this touch went down, not from the first tap; exactly 10 points still
    // passes.
    if (std::hypot(lastLocationInWindow_.x - start_.x, lastLocationInWindow_.y - start_.y) >
        allowableMovement) {
        setState(UIGestureRecognizerState::failed);
    }
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    // With two taps required, the first lift makes the count 1 and starts the timer, the next
    // touch stops it, and the second lift ends the gesture.
    if (++taps_ >= numberOfTapsRequired) {
        setState(UIGestureRecognizerState::ended);
        return;
    }
    // Wait for the next tap; without one in time the gesture fails.
    std::weak_ptr<UIGestureRecognizer> weak = weak_from_this();
    // The timer holds only a weak reference, so a pending wait doesn't keep the recognizer alive.
    timer_ = dispatch::Timer::scheduledTimer(maximumTapInterval, false, [weak](dispatch::Timer&) {
        if (auto self = std::static_pointer_cast<UITapGestureRecognizer>(weak.lock())) {
            self->timer_.reset();
            // The state may have been settled during the wait; only an undecided gesture fails
            // here.
            if (self->state() == UIGestureRecognizerState::possible) {
                self->setState(UIGestureRecognizerState::failed);
            }
        }
    });
}

void UITapGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    taps_ = 0;
    stopTimer();
}

}  // namespace platform::ui
