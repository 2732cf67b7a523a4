/*
 * Converts a touch's window position into a view's coordinates, and by default hands each touch
 * callback, unchanged, to the next responder until an override takes it or the chain ends.
 */
#include "platform/ui/touch.h"

#include "platform/ui/view.h"

namespace platform::ui {

CGPoint UITouch::location(const UIView* in) const {
    return in ? in->convertFromWindow(locationInWindow) : locationInWindow;
}

CGPoint UITouch::previousLocation(const UIView* in) const {
    return in ? in->convertFromWindow(previousLocationInWindow) : previousLocationInWindow;
}

// An override that does not call this base version, or the next responder itself, keeps the
// touches from going further.
void UIResponder::touchesBegan(const UITouchSet& touches, const UIEvent* event) {
    if (UIResponder* next = nextResponder()) next->touchesBegan(touches, event);
}

void UIResponder::touchesMoved(const UITouchSet& touches, const UIEvent* event) {
    if (UIResponder* next = nextResponder()) next->touchesMoved(touches, event);
}

void UIResponder::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    if (UIResponder* next = nextResponder()) next->touchesEnded(touches, event);
}

void UIResponder::touchesCancelled(const UITouchSet& touches, const UIEvent* event) {
    if (UIResponder* next = nextResponder()) next->touchesCancelled(touches, event);
}

}  // namespace platform::ui
