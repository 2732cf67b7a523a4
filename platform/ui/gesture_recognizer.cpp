/*
 * Runs the state machine behind a gesture. Touch handlers record where the finger is, and setState
 * decides whether a requested state is entered, held back or turned into a failure. Two lists link
 * recognisers that depend on each other: mustFail_ is read when a recognition is attempted,
 * waitingOnMe_ is walked once this one succeeds or fails. Both hold weak pointers, so a link keeps
 * no recogniser alive. Instances must be owned by a shared_ptr, because running the callbacks
 * calls shared_from_this.
 */
#include "platform/ui/gesture_recognizer.h"

#include "platform/ui/view.h"

#include <algorithm>

namespace platform::ui {

namespace {

bool isTerminal(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerState::ended || s == UIGestureRecognizerState::cancelled ||
           s == UIGestureRecognizerState::failed;
}

bool isRecognition(UIGestureRecognizerState s) {
    return s == UIGestureRecognizerState::began || s == UIGestureRecognizerState::ended;
}

}  // namespace

CGPoint UIGestureRecognizer::location(const UIView* in) const {
    return in ? in->convertFromWindow(lastLocationInWindow_) : lastLocationInWindow_;
}

void UIGestureRecognizer::require(const std::shared_ptr<UIGestureRecognizer>& toFail) {
    if (!toFail || toFail.get() == this) {
        return;
    }
    mustFail_.push_back(toFail);
    toFail->waitingOnMe_.push_back(weak_from_this());
}

void UIGestureRecognizer::touchesBegan(const UITouchSet& touches, const UIEvent*) {
    if (!touches.empty()) {
        lastLocationInWindow_ = touches.front()->locationInWindow;
        touchedView_ = touches.front()->view;
    }
}

void UIGestureRecognizer::touchesMoved(const UITouchSet& touches, const UIEvent*) {
    if (!touches.empty()) lastLocationInWindow_ = touches.front()->locationInWindow;
}

void UIGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent*) {
    if (!touches.empty()) lastLocationInWindow_ = touches.front()->locationInWindow;
}

void UIGestureRecognizer::touchesCancelled(const UITouchSet&, const UIEvent*) {
    if (state_ == UIGestureRecognizerState::began || state_ == UIGestureRecognizerState::changed) {
        setState(UIGestureRecognizerState::cancelled);
    } else if (state_ == UIGestureRecognizerState::possible) {
        setState(UIGestureRecognizerState::failed);
    }
}

void UIGestureRecognizer::reset() {
    // Assigned directly, not through setState, so going back to possible runs no actions and
    // notifies no dependents. pendingState_ can stay as it is, since it is read only while
    // pending_ is true.
    state_ = UIGestureRecognizerState::possible;
    pending_ = false;
}

bool UIGestureRecognizer::isTracking() const { return !isTerminal(state_) && !pending_; }

void UIGestureRecognizer::failForOther() {
    if (state_ == UIGestureRecognizerState::possible) {
        // Cleared first: a held recognition left pending would be replayed by
        // dependencyResolved(true) and pull this recogniser out of failed.
        pending_ = false;
        setState(UIGestureRecognizerState::failed);
    }
}

bool UIGestureRecognizer::viewsAllowRecognition() const {
    const auto own = view();
    auto touched = touchedView_.lock();
    // Falls back to the recogniser's own view when the touched view is gone or has left its
    // subtree. With no own view either, the loop below does not run and the answer is true.
    if (!touched || !own || !touched->isDescendant(*own)) {
        touched = own;
    }
    for (auto v = touched; v; v = v->superview()) {
        if (!v->gestureRecognizerShouldBegin(*this)) {
            return false;
        }
        if (v == own) {
            break;
        }
    }
    return true;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    // Taken before state_ changes. A pan going from changed to ended is no new recognition, so it
    // skips both the wait and the question to the views.
    const bool recognition = isRecognition(state) && state_ == UIGestureRecognizerState::possible;
    if (recognition) {
        const bool waiting = std::any_of(mustFail_.begin(), mustFail_.end(), [](const auto& weak) {
            const auto other = weak.lock();
            return other && other->state_ != UIGestureRecognizerState::failed;
        });
        if (waiting) {
            // state_ stays possible while the request is held; dependencyResolved replays it.
            pending_ = true;
            pendingState_ = state;
            return;
        }
        if (!viewsAllowRecognition()) {
            // A refusal carries on below as a failure: no actions run, but dependents are still
            // released.
            state = UIGestureRecognizerState::failed;
        }
    }
    state_ = state;
    if (recognition && state != UIGestureRecognizerState::failed && onRecognition_) {
        const auto keep = shared_from_this();
        const auto handler = onRecognition_;
        handler(*this);
    }
    if (state != UIGestureRecognizerState::possible && state != UIGestureRecognizerState::failed) {
        sendActions();
    }
    if (isRecognition(state) || state == UIGestureRecognizerState::failed) {
        const bool failed = state == UIGestureRecognizerState::failed;
        // Iterates over a copy, since a dependent's actions may call require and grow the list
        // during the loop.
        const auto dependents = waitingOnMe_;
        for (const auto& weak : dependents) {
            if (auto other = weak.lock()) {
                other->dependencyResolved(failed);
            }
        }
    }
}

void UIGestureRecognizer::dependencyResolved(bool failed) {
    if (!failed) {
        if (state_ == UIGestureRecognizerState::possible) {
            pending_ = false;
            setState(UIGestureRecognizerState::failed);
        }
        return;
    }
    if (pending_) {
        pending_ = false;
        // Goes through setState so that the other prerequisites are checked again: with two of
        // them, the first failure makes this pending once more and the second lets it through.
        setState(pendingState_);
    }
}

void UIGestureRecognizer::sendActions() {
    const auto keep = shared_from_this();
    const auto actions = actions_;
    for (const auto& action : actions) {
        action(*this);
    }
}

}  // namespace platform::ui
