#pragma once

#include "platform/ui/gesture_recognizer.h"

namespace platform::ui {

// Recognises a drag once the finger has moved `minimumDistance` points
// from where it went down; the translation is measured from the touch-down
// point (or from where setTranslation put it).
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    double minimumDistance = 10.0;  // points

    // The movement since the gesture began, in `view`'s coordinates (the
    // window's when null).
    CGPoint translation(const UIView* in) const;
    void setTranslation(CGPoint translation, const UIView* in);

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;

private:
    CGPoint start_;  // window coordinates
};

}  // namespace platform::ui
