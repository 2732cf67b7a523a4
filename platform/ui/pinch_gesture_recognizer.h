#pragma once

#include "platform/ui/gesture_recognizer.h"

namespace platform::ui {

// Two fingers moving apart or together: `scale` is the factor of their
// distance since the gesture began. The window drives it (UIWindow::pinch);
// single-finger touches make it fail.
class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    double scale = 1.0;

    // One step of a two-finger gesture about `center` (window coordinates).
    void pinch(UIGestureRecognizerState state, double scale, CGPoint center);

    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void reset() override;
};

}  // namespace platform::ui
