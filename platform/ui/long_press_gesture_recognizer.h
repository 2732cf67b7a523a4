#pragma once

#include "platform/ui/gesture_recognizer.h"

namespace platform::dispatch {
class Timer;
}

namespace platform::ui {

// Recognises a finger held still (within `allowableMovement`) for
// `minimumPressDuration` seconds of the run loop's clock; it then reports
// began, changed while the finger moves, and ended when it lifts.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UILongPressGestureRecognizer() override;

    double minimumPressDuration = 0.5;
    double allowableMovement = 10.0;

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void reset() override;

private:
    void stopTimer();

    CGPoint start_;
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace platform::ui
