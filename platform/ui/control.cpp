/*
 * Turns touches on a control into control events and calls the actions added for them. Down, end
 * and cancel set the highlight before they send their event, so an action sees the new state; a
 * move only updates the highlight. A disabled control ignores them all.
 */
#include "platform/ui/control.h"

#include "platform/ui/gesture_recognizer.h"

namespace platform::ui {

void UIControl::addTarget(Action action, UIControlEvent event) {
    actions_.emplace_back(event, std::move(action));
}

void UIControl::sendActions(UIControlEvent event) {
    // An action may drop the last other reference to the control or add targets; the held
    // reference and the copied list keep the loop valid.
    const auto keep = shared_from_this();
    const auto actions = actions_;
    for (const auto& [e, action] : actions) {
        if (e == event && action) {
            action(*this);
        }
    }
}

void UIControl::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}

void UIControl::setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay();
}

bool UIControl::touchIsInside(const UITouchSet& touches) const {
    // The negative inset widens the area by 20 on each side: with bounds of 100 by 30 at the
    // origin, a touch at (-15, 45) still counts as inside.
    return !touches.empty() && bounds().insetBy(-20, -20).contains(touches.front()->location(this));
}

void UIControl::touchesBegan(const UITouchSet&, const UIEvent*) {
    if (!enabled_) return;
    highlighted_ = true;
    setNeedsDisplay();
    sendActions(UIControlEvent::touchDown);
}

void UIControl::touchesMoved(const UITouchSet& touches, const UIEvent*) {
    if (!enabled_) return;
    highlighted_ = touchIsInside(touches);
}

void UIControl::touchesEnded(const UITouchSet& touches, const UIEvent*) {
    if (!enabled_) return;
    highlighted_ = false;
    setNeedsDisplay();
    sendActions(touchIsInside(touches) ? UIControlEvent::touchUpInside : UIControlEvent::touchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet&, const UIEvent*) {
    if (!enabled_) return;
    highlighted_ = false;
    sendActions(UIControlEvent::touchCancel);
}

bool UIControl::gestureRecognizerShouldBegin(const UIGestureRecognizer& recognizer) {
    return !enabled_ || recognizer.view().get() == this;
}

}  // namespace platform::ui
